// The factory test record format: one line of eight "key:value" fields, each followed by "*#",
// the line ending in "*#\n". Producers fill testName, the value and time with printf.
//
// The constants have internal linkage on purpose: every source file that includes this header
// holds, builds at load and destroys at unload its own set.
#pragma once

#include <string>
#include <string_view>

#define CAM_FACTORY_RECORD_HEAD_TEXT "testName:%s*#value:"
#define CAM_FACTORY_RECORD_TAIL_TEXT \
    "*#minThreshold:NA*#maxThreshold:NA*#result:pass*#cycle:NA*#errorCode:NA*#time:%s*#\n"

// Value directives of the five record kinds.
#define CAM_FACTORY_VALUE_STR "%s"
#define CAM_FACTORY_VALUE_DATE "%4d-%02d-%02d"          // year blank-padded to 4 columns
#define CAM_FACTORY_VALUE_HOUR "%4d-%02d-%02d %02d:00"  // minutes are always 00
#define CAM_FACTORY_VALUE_HEX "%x"
#define CAM_FACTORY_VALUE_UINT "%u"

namespace HalCamera {
namespace {

// Built in this order at load, each composed one from this unit's own head and tail.
const std::string FACTORY_RECORD_HEAD = CAM_FACTORY_RECORD_HEAD_TEXT;
const std::string FACTORY_RECORD_TAIL = CAM_FACTORY_RECORD_TAIL_TEXT;
const std::string FACTORY_RECORD_FMT_STR =
    FACTORY_RECORD_HEAD + CAM_FACTORY_VALUE_STR + FACTORY_RECORD_TAIL;
const std::string FACTORY_RECORD_FMT_DATE =
    FACTORY_RECORD_HEAD + CAM_FACTORY_VALUE_DATE + FACTORY_RECORD_TAIL;
const std::string FACTORY_RECORD_FMT_HOUR =
    FACTORY_RECORD_HEAD + CAM_FACTORY_VALUE_HOUR + FACTORY_RECORD_TAIL;
const std::string FACTORY_RECORD_FMT_HEX =
    FACTORY_RECORD_HEAD + CAM_FACTORY_VALUE_HEX + FACTORY_RECORD_TAIL;
const std::string FACTORY_RECORD_FMT_UINT =
    FACTORY_RECORD_HEAD + CAM_FACTORY_VALUE_UINT + FACTORY_RECORD_TAIL;
// Nothing in this library reads it, but it is one of the unit's text constants, built after the
// formats at load and destroyed before them at unload: dropping it would change what every load
// and unload does.
const std::string CAM_AECC_TEXT = "CAMAECC";

}  // namespace

// The same seven formats as literals with static storage, for views that outlive any unit's set.
inline constexpr size_t kFactoryRecordFormatCount = 7;
inline constexpr std::string_view kFactoryRecordFormatTexts[kFactoryRecordFormatCount] = {
    CAM_FACTORY_RECORD_HEAD_TEXT,
    CAM_FACTORY_RECORD_TAIL_TEXT,
    CAM_FACTORY_RECORD_HEAD_TEXT CAM_FACTORY_VALUE_STR CAM_FACTORY_RECORD_TAIL_TEXT,
    CAM_FACTORY_RECORD_HEAD_TEXT CAM_FACTORY_VALUE_DATE CAM_FACTORY_RECORD_TAIL_TEXT,
    CAM_FACTORY_RECORD_HEAD_TEXT CAM_FACTORY_VALUE_HOUR CAM_FACTORY_RECORD_TAIL_TEXT,
    CAM_FACTORY_RECORD_HEAD_TEXT CAM_FACTORY_VALUE_HEX CAM_FACTORY_RECORD_TAIL_TEXT,
    CAM_FACTORY_RECORD_HEAD_TEXT CAM_FACTORY_VALUE_UINT CAM_FACTORY_RECORD_TAIL_TEXT,
};

}  // namespace HalCamera
