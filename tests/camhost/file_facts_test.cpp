// File identity as camhost judges it: a batch lists each file once by it, and --fix-checksum
// refuses an OUT that is IN itself.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "tools/common/file_facts.h"

namespace {

namespace fs = std::filesystem;
using cam_files::FileId;
using cam_files::IdOfPath;
using cam_files::SameFile;

TEST(FileFacts, SameFileOnlyForOneFileThatExists)
{
    char pattern[] = "/tmp/file_facts_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const std::string file = dir / "a.otp";
    const std::string other = dir / "b.otp";
    std::ofstream(file) << 'a';
    std::ofstream(other) << 'b';
    fs::create_hard_link(file, dir / "link.otp");
    struct Case {
        const char *name;
        std::string a;
        std::string b;
        bool same;
    };
    const Case cases[] = {
        {"a file and itself", file, file, true},
        {"a file and a hard link to it", file, dir / "link.otp", true},
        {"two files", file, other, false},
        {"a file and a path that leads nowhere", file, dir / "missing.otp", false},
        {"two paths that cannot be stat'ed", dir / "missing.otp", dir / "gone.otp", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.name;
    }
    fs::remove_all(dir);
}

// The roots of the kernel's own file systems (proc, sysfs, devtmpfs, tmpfs, devpts) commonly all
// have inode number 1: two files on different file systems with one inode number.
TEST(FileFacts, OneInodeNumberOnTwoFileSystemsIsTwoFiles)
{
    const char *const roots[] = {"/proc", "/sys", "/dev", "/dev/shm", "/dev/pts"};
    std::optional<std::pair<std::string, std::string>> pair;
    for (const char *a : roots) {
        for (const char *b : roots) {
            const std::optional<FileId> first = IdOfPath(a);
            const std::optional<FileId> second = IdOfPath(b);
            if (!pair && first && second && first->inode == second->inode &&
                first->device != second->device) {
                pair.emplace(a, b);
            }
        }
    }
    if (!pair) {
        GTEST_SKIP() << "no two of /proc, /sys, /dev, /dev/shm, /dev/pts here are file systems "
                        "whose roots have one inode number";
    }
    EXPECT_FALSE(SameFile(pair->first, pair->second)) << pair->first << ", " << pair->second;
    const std::set<FileId> ids = {*IdOfPath(pair->first), *IdOfPath(pair->second)};
    EXPECT_EQ(ids.size(), 2U) << "a batch would list one of " << pair->first << " and "
                              << pair->second;
}

}  // namespace
