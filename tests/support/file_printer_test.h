// The CamLogPrintFile the file-log tests call, and the base fixture that loads it with its
// directory made ready (or the test skipped).
//
// The CMake build compiles log/cam_log_file.cpp alone a second time, for a directory inside the
// build tree (CAM_TEST_PRINTER_LIBRARY, CAM_TEST_LOG_FILE_DIR): the tests run without root and
// share that directory with no other suite, while the plug-in keeps the device's directory. A
// build without that copy (the device tree's) tests the plug-in itself in its own directory,
// which CAM_TEST_LOG_FILE_DIR then names.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "hilog_capture.h"
#include "log_dir.h"
#include "plugin.h"

namespace cam_log_test {

using PrintFile = void (*)(const char *, ...);
inline constexpr char kPrintFileSymbol[] =
    "_Z15CamLogPrintFilePKcz";  // CamLogPrintFile(const char*, ...)

// The library file that holds the printer under test.
inline std::string PrinterPath()
{
#ifdef CAM_TEST_PRINTER_LIBRARY
    return CAM_TEST_PRINTER_LIBRARY;
#else
    return cam_test::PluginPath();
#endif
}

class FilePrinterTest : public ::testing::Test {
protected:
    FilePrinterTest() = default;
    // Another printer (a plug-in file, say) and the directory it was built for.
    FilePrinterTest(std::string dir, std::string library)
        : dirName_(std::move(dir)), library_(std::move(library))
    {
    }

    void SetUp() override
    {
        dir_ = std::make_unique<LogDirectory>(dirName_);
        if (!dir_->Ready()) {
            GTEST_SKIP() << dir_->Why();
        }
        hilog_standin::SetStderrEcho(false);
        printer_ = std::make_unique<cam_test::Plugin>(library_);
        ASSERT_TRUE(printer_->Loaded()) << printer_->Error();
        print_ = reinterpret_cast<PrintFile>(printer_->Symbol(kPrintFileSymbol));
        ASSERT_NE(print_, nullptr) << library_;
    }

    std::unique_ptr<LogDirectory> dir_;
    std::unique_ptr<cam_test::Plugin> printer_;  // loaded as the host loads a plug-in
    PrintFile print_ = nullptr;

private:
    std::string dirName_ = CAM_TEST_LOG_FILE_DIR;
    std::string library_ = PrinterPath();
};

}  // namespace cam_log_test
