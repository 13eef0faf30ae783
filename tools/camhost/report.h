// The report of one run: aligned text for people, one JSON object for scripts, and the
// plug-in's records as HiLog lines.
#pragma once

#include <cstdint>
#include <string>

#include "tools/camhost/host_facts.h"
#include "tools/camhost/options.h"

namespace camhost {

std::string RenderText(const HostFacts &facts);
std::string RenderJson(const HostFacts &facts);

// "I 0xD002BA0/SensorSpec: text", as HiLog shows a record (trailing newlines dropped).
std::string HiLogLine(const LogRecord &record);

// Batch output: the header (text and csv; empty for jsonl) and one row per image, a judged one
// (`facts`) or a bad input (`facts` null, `problem` its one line naming the path).
std::string BatchHeader(BatchFormat format);
std::string RenderBatchRow(BatchFormat format, const std::string &path, const HostFacts *facts,
                           const std::string &problem);
// A JSON text from JsonWriter on one line, newline-terminated: a JSON Lines record.
std::string OneJsonLine(const std::string &json);

// A serial number as the batch shows it: its text when every byte is printable (zero padding
// dropped), else its bytes in hex up to the last one that is not zero.
std::string SerialShown(const uint8_t *bytes, size_t count);
std::string HexBytes(const uint8_t *bytes, size_t count);

}  // namespace camhost
