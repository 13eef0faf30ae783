// The imaging-parameter object as the host gets it from GetParam: one flash setting record, read
// in place, and nothing for the other setting getters.
#include <gtest/gtest.h>

#include <elf.h>
#include <cstring>

#include "plugin.h"
#include "plugin_image.h"

namespace {

using HalCamera::IImagingParam;

// g_chromatixCK402MBQNV, little-endian, as the host's flash record expects it:
//   0..3   60 00 7D 01  two 16-bit values 96 and 381
//   4..7   96 (0x60)    8..11  200 (0xC8)   12..15 372 (0x174)  16..19 5
//   20..23 232 (0xE8)   24..27 128 (0x80)   28..31 184 (0xB8)
constexpr unsigned char kFlashRecord[32] = {
    0x60, 0x00, 0x7D, 0x01, 0x60, 0x00, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00, 0x74, 0x01, 0x00, 0x00,
    0x05, 0x00, 0x00, 0x00, 0xE8, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0xB8, 0x00, 0x00, 0x00,
};
// Itanium-mangled name of HalCamera::g_chromatixCK402MBQNV; 9 and 21 are the lengths of its two
// parts. The symbol table stores names in this form, so the lookup needs it exactly.
constexpr const char *kFlashRecordSymbol = "_ZN9HalCamera21g_chromatixCK402MBQNVE";

// gtest builds a new fixture for each test, so each one has its own plugin_ and asks it for its
// own param_. The fatal assertions in SetUp keep a test body from running without either.
class ImagingParam : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plugin_.Loaded()) << plugin_.Error();
        param_ = plugin_.Param();
        ASSERT_NE(param_, nullptr);
    }
    // Drops the object while plugin_ is still alive, because the object's virtual functions are
    // code of the plug-in.
    void TearDown() override { param_.reset(); }

    // Starts from null, so a getter that stores nothing shows up as null and not as a stray
    // address.
    void *Flash()
    {
        void *setting = nullptr;
        param_->GetFlashSetting(&setting);
        return setting;
    }

    cam_test::Plugin plugin_;
    std::shared_ptr<IImagingParam> param_;
};

TEST_F(ImagingParam, HasPQSetting) { EXPECT_EQ(param_->HasPQSetting(), 1); }

TEST_F(ImagingParam, FlashRecordHoldsTheModuleBytesAtOneAddress)
{
    void *first = Flash();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::memcmp(first, kFlashRecord, sizeof(kFlashRecord)), 0);
    EXPECT_EQ(Flash(), first);
    // A second host copy hands out the same record.
    std::shared_ptr<IImagingParam> other = plugin_.Param();
    void *fromOther = nullptr;
    other->GetFlashSetting(&fromOther);
    EXPECT_EQ(fromOther, first);
}

TEST_F(ImagingParam, FlashRecordIsThe32WritableBytesOfTheLibraryImage)
{
    const auto image = cam_test::ElfImage::Load(cam_test::PluginPath());
    ASSERT_TRUE(image.has_value());
    if (const std::string stripped = cam_test::WithoutSymtab(*image); !stripped.empty()) {
        GTEST_SKIP() << stripped;
    }
    const auto symbol = cam_test::FindSymtabSymbol(*image, kFlashRecordSymbol);
    ASSERT_TRUE(symbol.has_value());
    EXPECT_PRED2(cam_test::SymbolSizeFits, symbol->size, 32U);
    ASSERT_LT(symbol->section, image->Sections().size());
    const cam_test::ElfSection &section = image->Sections()[symbol->section];
    EXPECT_NE(section.flags & SHF_WRITE, 0U) << section.name;
    EXPECT_EQ(section.type, static_cast<uint32_t>(SHT_PROGBITS)) << "initialised, not .bss";
    const std::vector<uint8_t> bytes = image->SectionBytes(section);
    ASSERT_LE(symbol->value - section.address + 32, bytes.size());
    EXPECT_EQ(std::memcmp(bytes.data() + (symbol->value - section.address), kFlashRecord, 32), 0);

    const auto bias = cam_test::LoadBias(reinterpret_cast<const void *>(plugin_.getParam));
    ASSERT_TRUE(bias.has_value());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Flash()), *bias + symbol->value);
}

TEST_F(ImagingParam, WritesToTheFlashRecordPersistForLaterCallers)
{
    auto *record = static_cast<unsigned char *>(Flash());
    ASSERT_NE(record, nullptr);
    record[0] = 0x11;
    record[31] = 0x22;
    std::shared_ptr<IImagingParam> later = plugin_.Param();
    void *again = nullptr;
    later->GetFlashSetting(&again);
    ASSERT_EQ(again, record);
    EXPECT_EQ(static_cast<unsigned char *>(again)[0], 0x11);
    EXPECT_EQ(static_cast<unsigned char *>(again)[31], 0x22);
    // Bytes 1 to 30, between the two written ones, must still hold their loaded values.
    EXPECT_EQ(std::memcmp(record + 1, kFlashRecord + 1, 30), 0);
    std::memcpy(record, kFlashRecord, sizeof(kFlashRecord));  // as loaded, for later tests
}

TEST_F(ImagingParam, OtherSettingGettersLeaveThePointerAsItWas)
{
    using Getter = void (IImagingParam::*)(void **);
    struct Row {
        const char *name;
        Getter getter;
    };
    const Row rows[] = {
        {"GetLcdSetting", &IImagingParam::GetLcdSetting},
        {"GetFlashSoftLightSetting", &IImagingParam::GetFlashSoftLightSetting},
        {"GetFlashIRLedSetting", &IImagingParam::GetFlashIRLedSetting},
    };
    int marker = 0;
    // Each getter runs twice because one start value is not enough: starting from null exposes a
    // getter that stores an address, and starting from &marker exposes one that clears the
    // pointer.
    for (const Row &row : rows) {
        void *setting = nullptr;
        (param_.get()->*row.getter)(&setting);
        EXPECT_EQ(setting, nullptr) << row.name;
        setting = &marker;
        (param_.get()->*row.getter)(&setting);
        EXPECT_EQ(setting, &marker) << row.name;
    }
}

}  // namespace
