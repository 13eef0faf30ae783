// Everything camhost shows of what it learnt: the report of one run (aligned text for people,
// one JSON object for scripts), the plug-in's records as HiLog lines, and a batch's rows and
// summary (text table, CSV or JSON Lines).
#pragma once

#include <string>
#include <vector>

#include "tools/camhost/batch_summary.h"
#include "tools/camhost/host_facts.h"
#include "tools/camhost/json_writer.h"
#include "tools/camhost/options.h"
#include "tools/camhost/tree_walk.h"

namespace camhost {

std::string RenderText(const HostFacts &facts);
// Indented for --json; on one line as a batch's JSON Lines record.
std::string RenderJson(const HostFacts &facts, JsonLayout layout = JsonLayout::kIndented);

// "I 0xD002BA0/SensorSpec: text", as HiLog shows a record (trailing newlines dropped), its tag
// and text escaped as EscapedText escapes them.
std::string HiLogLine(const LogRecord &record);

// Batch output: the header (text and csv; empty for jsonl) and one row per image, a judged one
// (`facts`) or a bad input (`facts` null, `problem` its one line naming the path).
std::string BatchHeader(BatchFormat format);
std::string RenderBatchRow(BatchFormat format, const std::string &path, const HostFacts *facts,
                           const std::string &problem);

// The summary of a batch whose images are `items`: lines for stderr (text and csv), or the
// last JSON Lines record (jsonl).
std::string SummaryText(const Summary &summary, const std::vector<BatchItem> &items);
std::string SummaryJson(const Summary &summary, const std::vector<BatchItem> &items);

}  // namespace camhost
