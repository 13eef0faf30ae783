// Base fixture of the file-log tests: the build's log directory made ready (or the test skipped)
// and CamLogPrintFile of a freshly loaded plug-in at hand. The including test program defines
// CAM_TEST_LOG_FILE_DIR, the build's directory setting.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "hilog_capture.h"
#include "log_dir.h"
#include "plugin.h"

namespace cam_log_test {

using PrintFile = void (*)(const char *, ...);
inline constexpr char kPrintFileSymbol[] =
    "_Z15CamLogPrintFilePKcz";  // CamLogPrintFile(const char*, ...)

class FilePrinterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::make_unique<LogDirectory>(CAM_TEST_LOG_FILE_DIR);
        if (!dir_->Ready()) {
            GTEST_SKIP() << dir_->Why();
        }
        hilog_standin::SetStderrEcho(false);
        plugin_ = std::make_unique<cam_test::Plugin>();
        ASSERT_TRUE(plugin_->Loaded()) << plugin_->Error();
        print_ = reinterpret_cast<PrintFile>(plugin_->Symbol(kPrintFileSymbol));
        ASSERT_NE(print_, nullptr);
    }

    std::unique_ptr<LogDirectory> dir_;
    std::unique_ptr<cam_test::Plugin> plugin_;
    PrintFile print_ = nullptr;
};

}  // namespace cam_log_test
