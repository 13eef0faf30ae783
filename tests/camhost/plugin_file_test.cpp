// camhost in every mode with a plug-in file that is no usable plug-in: a missing file, a
// directory, a named pipe, a socket, a device, an empty file, hostile ELF files, a plug-in for
// another machine. Each mode ends at once with exit 2 and one line naming the file and the
// reason: no hang on a pipe, no crash, no loader message about some other file.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "camhost_run.h"
#include "elf_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace elf_fixture;

using camhost_test::Outcome;

void WriteFile(const fs::path &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// camhost in `dir`, its output in files there.
Outcome RunCamhost(const std::vector<std::string> &args, const fs::path &dir,
                   const std::string &camhost = CAMHOST_PATH)
{
    return camhost_test::RunCamhost(args, dir, camhost, dir);
}

std::string MachineOf(uint16_t machine) { return machine == EM_AARCH64 ? "AArch64" : "x86-64"; }

Bytes ForeignPlugin()
{
    std::ifstream in(CAM_PLUGIN_BUILD_PATH, std::ios::binary);
    Bytes plugin((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EditHeader(plugin, [](Elf64_Ehdr &h) { h.e_machine = OtherMachine(); });
    return plugin;
}

class PluginFile : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/camhost_plugin_file.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "folder.so");
        ASSERT_EQ(mkfifo((dir_ / "pipe.so").c_str(), 0644), 0);
        socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(socket_, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string socketPath = (dir_ / "socket.so").string();
        ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
        std::strcpy(address.sun_path, socketPath.c_str());
        ASSERT_EQ(bind(socket_, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        WriteFile(dir_ / "empty.so", {});
        for (const HostileFile &file : HostileFiles()) {
            WriteFile(dir_ / (std::string(file.name) + ".so"), file.bytes);
        }
        for (const HostileFile &file : DictionaryProblems()) {
            WriteFile(dir_ / (std::string(file.name) + ".so"), file.bytes);
        }
        WriteFile(dir_ / "foreign.so", ForeignPlugin());
        Bytes object = SmallPlugin();
        EditHeader(object, [](Elf64_Ehdr &h) { h.e_type = ET_REL; });
        WriteFile(dir_ / "object.so", object);
    }

    static void TearDownTestSuite()
    {
        close(socket_);
        fs::remove_all(dir_);
    }

    // "@name" stands for a file in the scratch folder.
    static std::string Expand(const std::string &text)
    {
        return text[0] == '@' ? (dir_ / text.substr(1)).string() : text;
    }

    static Outcome Run(const std::vector<std::string> &args)
    {
        std::vector<std::string> expanded;
        for (const std::string &arg : args) {
            expanded.push_back(Expand(arg));
        }
        return RunCamhost(expanded, dir_);
    }

    static fs::path dir_;
    static int socket_;
};

fs::path PluginFile::dir_;
int PluginFile::socket_ = -1;

// ---------------------------------------------------------------------------------------------
// Every mode, every kind of unusable file: the same reason.

struct ModeCase {
    const char *name;
    std::vector<std::string> args;
    const char *before;  // what comes between "camhost: " and "PATH: reason"
};

const ModeCase kModes[] = {
    {"OneImage", {}, "cannot load plug-in: "},
    {"Batch", {CAMHOST_SAMPLE_FILE, CAMHOST_SAMPLE_FILE}, "cannot load plug-in: "},
    {"Formats", {"--formats"}, ""},
    {"Version", {"--version"}, ""},
};

struct FileCase {
    const char *name;
    const char *path;
    const char *reason;  // the start of what follows "PATH: "
};

const FileCase kUnusableFiles[] = {
    {"Missing", "@absent.so", "No such file or directory"},
    {"Directory", "@folder.so", "a directory, not a regular file"},
    {"NamedPipe", "@pipe.so", "a named pipe, not a regular file"},  // an open would wait
    {"Socket", "@socket.so", "a socket, not a regular file"},
    {"Device", "/dev/null", "a character device, not a regular file"},
    {"Empty", "@empty.so", "an empty file, not an ELF file"},
    // 65535 section headers of 0 bytes each: the table must not be read at all.
    {"SectionEntriesOf0Bytes", "@section_entries_of_0_bytes.so", "section header entries of 0"},
    {"HilogPastTheEnd", "@hilog_past_the_end.so", "section 1 \"_hilog_\" (offset"},
    {"NameWithoutItsNul", "@name_without_its_nul.so", "the name of section 6 runs past the end"},
    {"NameWithALineBreak", "@hilog_named_with_a_line_break.so", "section 1 \"_h\\x0Alog_\""},
};

// Test names carry the rows' names, not their bytes.
void PrintTo(const ModeCase &mode, std::ostream *os) { *os << mode.name; }
void PrintTo(const FileCase &file, std::ostream *os) { *os << file.name; }

class UnusablePlugin : public PluginFile,
                       public ::testing::WithParamInterface<std::tuple<ModeCase, FileCase>> {};

TEST_P(UnusablePlugin, EndsWithOneLineNamingFileAndReason)
{
    const ModeCase &mode = std::get<0>(GetParam());
    const FileCase &file = std::get<1>(GetParam());
    std::vector<std::string> args = mode.args;
    args.insert(args.end(), {"--plugin", file.path});
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.out, "");
    const std::string expected =
        std::string("camhost: ") + mode.before + Expand(file.path) + ": " + file.reason;
    EXPECT_EQ(outcome.err.compare(0, expected.size(), expected), 0) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
}

// No --plugin, and no plug-in where camhost looks: refused in every mode, the folders named,
// never a name left to the loader's search (which no check of the file would precede). A copy
// of camhost outside the build tree does not look two folders up, where anyone's files may be.
TEST_F(PluginFile, NoPluginWhereTheDefaultLookupSearches)
{
    const fs::path bin = dir_ / "lonely" / "x" / "bin";
    fs::create_directories(bin);
    fs::copy_file(CAMHOST_PATH, bin / "camhost", fs::copy_options::overwrite_existing);
    fs::copy_file(CAM_PLUGIN_BUILD_PATH, dir_ / "lonely" / "cam.TQM.k402mbqnv.so",
                  fs::copy_options::overwrite_existing);  // two folders up: not looked at
    for (const ModeCase &mode : kModes) {
        const Outcome outcome = RunCamhost(mode.args, dir_, (bin / "camhost").string());
        EXPECT_EQ(outcome.exitStatus, 2) << mode.name;
        EXPECT_EQ(outcome.out, "") << mode.name;
        EXPECT_EQ(outcome.err,
                  "camhost: no --plugin given, and no cam.TQM.k402mbqnv.so in " + bin.string() +
                      " or " + (dir_ / "lonely" / "x" / "lib").string() + "; give --plugin FILE\n")
            << mode.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusablePlugin,
                         ::testing::Combine(::testing::ValuesIn(kModes),
                                            ::testing::ValuesIn(kUnusableFiles)),
                         [](const auto &p) {
                             return std::string(std::get<0>(p.param).name) +
                                    std::get<1>(p.param).name;
                         });

// ---------------------------------------------------------------------------------------------
// A plug-in for another machine, or an ELF file that is no shared library, is refused before
// the loader sees it, with the machine or the kind named; the dictionary of a plug-in for
// another machine can still be listed (an AArch64 device's records decoded on a PC).

TEST_F(PluginFile, TheLoaderIsHandedOnlySharedLibrariesForThisMachine)
{
    struct Case {
        const char *path;
        std::string reason;
    };
    const Case cases[] = {
        {"@foreign.so", "a plug-in for " + MachineOf(OtherMachine()) +
                            "; this camhost loads plug-ins for " + MachineOf(HostMachine())},
        {"@object.so", "a relocatable object, not a shared library"},
    };
    for (const Case &c : cases) {
        const std::string expected =
            "camhost: cannot load plug-in: " + Expand(c.path) + ": " + c.reason + "\n";
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"--plugin", c.path},
              std::vector<std::string>{"--plugin", c.path, CAMHOST_SAMPLE_FILE,
                                       CAMHOST_SAMPLE_FILE}}) {
            const Outcome outcome = Run(args);
            EXPECT_EQ(outcome.exitStatus, 2);
            EXPECT_EQ(outcome.err, expected);
        }
    }

    const Outcome foreign = Run({"--formats", "--plugin", "@foreign.so"});
    const Outcome native = Run({"--formats", "--plugin", CAM_PLUGIN_BUILD_PATH});
    EXPECT_EQ(foreign.exitStatus, 0) << foreign.err;
    const auto afterFirstLine = [](const std::string &text) {
        return text.substr(std::min(text.find('\n'), text.size()));
    };
    EXPECT_EQ(afterFirstLine(foreign.out), afterFirstLine(native.out));
}

// ---------------------------------------------------------------------------------------------
// --formats of consistent files whose dictionary cannot be trusted.

TEST_F(PluginFile, FormatsRefusesADictionaryItCannotTrust)
{
    std::vector<FileCase> cases;
    for (const HostileFile &file : DictionaryProblems()) {
        cases.push_back({file.name, nullptr, file.reason});
    }
    // The build's own plug-in with its build-id note removed by objcopy.
    cases.push_back(
        {"", CAMHOST_PLUGIN_WITHOUT_BUILD_ID, "no GNU build-id note, so records name no build"});
    for (const FileCase &c : cases) {
        const std::string path =
            c.path != nullptr ? std::string(c.path) : Expand("@" + std::string(c.name) + ".so");
        const Outcome outcome = Run({"--formats", "--plugin", path});
        EXPECT_EQ(outcome.exitStatus, 2) << path;
        EXPECT_EQ(outcome.out, "") << path;
        const std::string expected = "camhost: " + path + ": " + c.reason;
        EXPECT_EQ(outcome.err.compare(0, expected.size(), expected), 0) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
}

TEST_F(PluginFile, FormatsGivenTwiceListsOnce)
{
    const Outcome once = Run({"--formats", "--plugin", CAM_PLUGIN_BUILD_PATH});
    const Outcome twice = Run({"--formats", "--formats", "--plugin", CAM_PLUGIN_BUILD_PATH});
    EXPECT_EQ(once.exitStatus, 0) << once.err;
    EXPECT_EQ(twice.exitStatus, 0) << twice.err;
    EXPECT_NE(once.out, "");
    EXPECT_EQ(twice.out, once.out);
}

// Each format on one line of the listing: line breaks, control bytes and DEL escaped.
TEST_F(PluginFile, FormatsShowsControlBytesEscaped)
{
    Bytes file = SmallPlugin();
    // "one" in kFormat0 becomes DEL, 0x01 and a backslash; its line break stays.
    const uint64_t one = SectionHeader(file, kHilog).sh_offset + sizeof(kFormat0) - 5;
    std::memcpy(&file[one], "\x7f\x01\\", 3);
    WriteFile(dir_ / "control_bytes.so", file);
    const Outcome outcome = Run({"--formats", "--plugin", "@control_bytes.so"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("\n0x0000  T:%{public}u A<1>: \\x7f\\x01\\\\\\n\n"),
              std::string::npos)
        << outcome.out;
}

// A name without a folder is a file in the working directory, for the loader as for the
// reader, never a library the loader finds somewhere on its search path.
TEST_F(PluginFile, APluginNameWithoutAFolderIsAFileHere)
{
    fs::copy_file(CAM_PLUGIN_BUILD_PATH, dir_ / "copy.so", fs::copy_options::overwrite_existing);
    const Outcome copy = Run({"--plugin", "copy.so"});
    EXPECT_EQ(copy.exitStatus, 0) << copy.err;
    EXPECT_NE(copy.out.find(Expand("@copy.so")), std::string::npos) << copy.out;

    const Outcome absent = Run({"--plugin", "absent.so"});
    EXPECT_EQ(absent.exitStatus, 2);
    EXPECT_EQ(absent.err, "camhost: cannot load plug-in: ./absent.so: No such file or directory\n");
}

}  // namespace
