// Helpers shared by the record tests: the plug-in's ELF file, where its `_hilog_` landed in this
// process, and the checks every dictionary record must pass.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "elf_image.h"
#include "hilog_capture.h"
#include "interfaces/ISensorSpec.h"

namespace cam_log_test {

inline constexpr char kSpecTag[] = "CK402MBQNV_Spec";  // records of k402mbqnv_spec
inline constexpr char kGenericTag[] = "SensorSpec";    // records of SensorSpecification
inline constexpr uint32_t kDomainEven = 0xD002BA0;     // a file's 1st, 3rd, ... record
inline constexpr uint32_t kDomainOdd = 0xD002BA5;      // a file's 2nd, 4th, ... record

// The built plug-in's file, read once; null when it cannot be read.
const cam_test::ElfImage *PluginElf();

// Run-time address of the plug-in's `_hilog_` start, found from any symbol inside the plug-in.
uintptr_t LoadedHilogStart(const void *symbolInPlugin);

// Kernel thread id of the calling thread.
unsigned int KernelTid();

// Records emitted while `action` runs (capturing is left on afterwards).
std::vector<hilog_standin::Record> RecordsOf(const std::function<void()> &action);

// Dictionary words, `_hilog_` text and format address of one record of the plug-in.
void ExpectDictionaryRecord(const hilog_standin::Record &record, uintptr_t hilogStart);

// One operation of each kind the tests need, all without lasting effect on the object.
void EmitSpecInfo(HalCamera::ISensorSpec &spec);      // SetSensorIndex: info, k402mbqnv_spec
void EmitSpecError(HalCamera::ISensorSpec &spec);     // GetOTP(nullptr): error, k402mbqnv_spec
void EmitGenericWarn(HalCamera::ISensorSpec &spec);   // GetSensorType, no suffix: warning
void EmitGenericError(HalCamera::ISensorSpec &spec);  // GetOTPLength(1): error

}  // namespace cam_log_test
