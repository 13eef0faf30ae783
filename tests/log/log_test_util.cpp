/*
 * Ties a captured log record back to the plug-in's ELF file and to its place in memory.
 * LoadedHilogStart combines the section address from PluginElf with the load address of the
 * running plug-in, and ExpectDictionaryRecord checks a record's two words against both. RecordsOf
 * collects the records of an action, such as one of the Emit functions, for that check.
 */
#include "log_test_util.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>

#include "plugin.h"

namespace cam_log_test {

const cam_test::ElfImage *PluginElf()
{
    // A failed load is kept as well: later calls return null without reading the file again.
    static const std::optional<cam_test::ElfImage> image =
        cam_test::ElfImage::Load(cam_test::PluginPath());
    return image.has_value() ? &*image : nullptr;
}

uintptr_t LoadedHilogStart(const void *symbolInPlugin)
{
    Dl_info info{};
    link_map *map = nullptr;
    if (dladdr1(symbolInPlugin, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr) {
        ADD_FAILURE() << "dladdr1 found no object for " << symbolInPlugin;
        return 0;
    }
    const cam_test::ElfSection *hilog =
        PluginElf() != nullptr ? PluginElf()->Section("_hilog_") : nullptr;
    if (hilog == nullptr) {
        ADD_FAILURE() << "no _hilog_ section in the plug-in";
        return 0;
    }
    // The section address is relative to the load bias in l_addr: bias 0x7000000000 and address
    // 0x3000 give 0x7000003000.
    return static_cast<uintptr_t>(map->l_addr + hilog->address);
}

unsigned int KernelTid() { return static_cast<unsigned int>(syscall(SYS_gettid)); }

std::vector<hilog_standin::Record> RecordsOf(const std::function<void()> &action)
{
    hilog_standin::StartCapture();
    action();
    return hilog_standin::TakeRecords();
}

void ExpectDictionaryRecord(const hilog_standin::Record &record, uintptr_t hilogStart)
{
    SCOPED_TRACE(record.format);
    EXPECT_EQ(record.type, 3);  // HiLog's core log type
    // A failed ASSERT leaves only this function, so the caller carries on with its next record.
    ASSERT_TRUE(record.hasDict);
    const cam_test::ElfImage *elf = PluginElf();
    ASSERT_NE(elf, nullptr);
    const std::optional<uint32_t> buildId = elf->BuildIdWord();
    ASSERT_TRUE(buildId.has_value());
    EXPECT_EQ(record.dictWords[0], *buildId);
    // HiLog finds the format from the two words alone: the text there must be the format.
    EXPECT_EQ(elf->HilogTextAt(record.dictWords[1]), std::optional<std::string>(record.format));
    // The second word is an offset into the section, so a start of 0x7000003000 and a word of 0x40
    // mean a format at 0x7000003040.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record.formatAddress), hilogStart + record.dictWords[1]);
}

// Writing back the index just read triggers the record while keeping the value.
void EmitSpecInfo(HalCamera::ISensorSpec &spec) { spec.SetSensorIndex(spec.GetSensorIndex()); }

void EmitSpecError(HalCamera::ISensorSpec &spec) { (void)spec.GetOTP(nullptr); }

void EmitGenericWarn(HalCamera::ISensorSpec &spec)
{
    spec.SetSensorName("no_maker");
    (void)spec.GetSensorType();
}

void EmitGenericError(HalCamera::ISensorSpec &spec) { (void)spec.GetOTPLength(1U); }

}  // namespace cam_log_test
