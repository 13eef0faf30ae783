// What loading and unloading the plug-in does, seen from a host process that has never had it
// mapped: the singleton is built while dlopen runs and destroyed while dlclose runs, once the
// host has let go of its copies. Each scenario runs in a forked child, so that a crash at unload
// is reported as a failure rather than taking the test runner with it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "expected_records.h"
#include "plugin.h"
#include "records.h"

namespace {

using cam_test::RecordSite;
using HalCamera::IImagingParam;
using HalCamera::ISensorSpec;
namespace sites = cam_test::sites;

// ---- the child's side: one line per fact, written straight to a pipe -------------------------

std::string Escape(const std::string &text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\t':
                escaped += "\\t";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

class Reporter {
public:
    explicit Reporter(int fd) : fd_(fd) {}

    void Line(const std::string &line) const
    {
        const std::string whole = line + "\n";
        size_t done = 0;
        while (done < whole.size()) {
            const ssize_t n = write(fd_, whole.data() + done, whole.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            done += static_cast<size_t>(n);
        }
    }
    void Note(const std::string &key, const std::string &value) const
    {
        Line("note\t" + key + "\t" + Escape(value));
    }
    // The records captured since the last phase, under `name`.
    void Phase(const std::string &name) const
    {
        Line("phase\t" + name);
        for (const hilog_standin::Record &record : hilog_standin::TakeRecords()) {
            Line("record\t" + std::to_string(record.level) + "\t" + Escape(record.tag) + "\t" +
                 Escape(record.format) + "\t" + Escape(record.text));
        }
    }
    // Ends the child: the test fails with `why`.
    [[noreturn]] void Fail(const std::string &why) const
    {
        Line("error\t" + Escape(why));
        _exit(2);
    }

private:
    int fd_;
};

struct LoadedPlugin {
    void *handle = nullptr;
    HalCamera::GetSpecFunc getSpec = nullptr;
    HalCamera::GetParamFunc getParam = nullptr;
};

// dlopen as the host does, by path, with the factories looked up by name.
LoadedPlugin Load(const Reporter &report)
{
    LoadedPlugin plugin;
    plugin.handle = dlopen(cam_test::PluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (plugin.handle == nullptr) {
        report.Fail(std::string("dlopen: ") + dlerror());
    }
    plugin.getSpec = reinterpret_cast<HalCamera::GetSpecFunc>(dlsym(plugin.handle, "GetSpec"));
    plugin.getParam = reinterpret_cast<HalCamera::GetParamFunc>(dlsym(plugin.handle, "GetParam"));
    if (plugin.getSpec == nullptr || plugin.getParam == nullptr) {
        report.Fail("factories not found");
    }
    return plugin;
}

void NoteTask(const Reporter &report)
{
    report.Note("task", std::to_string(cam_test::KernelTid()));
}

// Load, take and release one copy of each object, unload.
void LoadReleaseUnload(const Reporter &report)
{
    NoteTask(report);
    hilog_standin::StartCapture();
    LoadedPlugin plugin = Load(report);
    report.Phase("load");
    {
        std::shared_ptr<ISensorSpec> spec;
        plugin.getSpec(spec);
        std::shared_ptr<IImagingParam> param;
        plugin.getParam(param);
        if (spec == nullptr || param == nullptr) {
            report.Fail("no objects");
        }
    }
    report.Phase("release");
    dlclose(plugin.handle);
    report.Phase("unload");
    report.Note("resident", cam_test::PluginResident() ? "yes" : "no");
}

// The maker table of GetSensorType is built on first use and registers its own destruction
// then, after everything else of the library: unloading must still go cleanly.
void SensorTypeThenUnload(const Reporter &report)
{
    NoteTask(report);
    hilog_standin::StartCapture();
    LoadedPlugin plugin = Load(report);
    {
        std::shared_ptr<ISensorSpec> spec;
        plugin.getSpec(spec);
        spec->SetSensorName("ABC_SUNNY");
        report.Note("type", std::to_string(spec->GetSensorType()));
    }
    report.Phase("use");
    dlclose(plugin.handle);
    report.Phase("unload");
    report.Note("resident", cam_test::PluginResident() ? "yes" : "no");
}

// A host that ends without dlclose: the library's handlers run at exit, before the ones the
// host registered earlier.
const Reporter *gExitReporter = nullptr;

void ReportAtExit() { gExitReporter->Phase("exit"); }

void ExitWithoutUnload(const Reporter &report)
{
    NoteTask(report);
    gExitReporter = &report;
    std::atexit(ReportAtExit);
    hilog_standin::StartCapture();
    LoadedPlugin plugin = Load(report);
    {
        std::shared_ptr<ISensorSpec> spec;
        plugin.getSpec(spec);
        spec->SetSensorName("ABC_SUNNY");
        spec->GetSensorType();
    }
    report.Phase("use");
    std::exit(0);
}

// ---- the parent's side -------------------------------------------------------------------------

std::string Unescape(const std::string &text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            plain += text[i] == 'n' ? '\n' : text[i] == 't' ? '\t' : text[i];
        } else {
            plain += text[i];
        }
    }
    return plain;
}

std::vector<std::string> SplitTabs(const std::string &line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

struct ChildRecord {
    int level = 0;
    std::string tag;
    std::string format;
    std::string text;
};

struct ChildResult {
    int waitStatus = 0;
    std::map<std::string, std::vector<ChildRecord>> phases;
    std::map<std::string, std::string> notes;
    std::vector<std::string> errors;
    std::string raw;
};

ChildResult RunInFreshChild(void (*scenario)(const Reporter &))
{
    ChildResult result;
    int fds[2];
    if (pipe(fds) != 0) {
        result.errors.push_back("pipe failed");
        return result;
    }
    // Nothing buffered may be written twice when a child ends through exit().
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const Reporter report(fds[1]);
        scenario(report);
        _exit(0);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        result.errors.push_back("fork failed");
        return result;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        result.raw.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    while (waitpid(child, &result.waitStatus, 0) < 0 && errno == EINTR) {
    }

    std::string phase;
    size_t start = 0;
    for (size_t end = result.raw.find('\n'); end != std::string::npos;
         start = end + 1, end = result.raw.find('\n', start)) {
        const std::vector<std::string> fields = SplitTabs(result.raw.substr(start, end - start));
        if (fields[0] == "phase" && fields.size() == 2) {
            phase = fields[1];
            result.phases[phase];
        } else if (fields[0] == "record" && fields.size() == 5) {
            result.phases[phase].push_back(ChildRecord{std::atoi(fields[1].c_str()),
                                                       Unescape(fields[2]), Unescape(fields[3]),
                                                       Unescape(fields[4])});
        } else if (fields[0] == "note" && fields.size() == 3) {
            result.notes[fields[1]] = Unescape(fields[2]);
        } else if (fields[0] == "error" && fields.size() == 2) {
            result.errors.push_back(Unescape(fields[1]));
        } else {
            result.errors.push_back("unreadable line: " + result.raw.substr(start, end - start));
        }
    }
    return result;
}

class LoadUnload : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The child inherits this process's mappings: it is fresh only if this one is.
        ASSERT_FALSE(cam_test::PluginResident());
    }

    // The child ended on its own with status 0 and reported no error.
    static void ExpectCleanEnd(const ChildResult &result)
    {
        EXPECT_TRUE(result.errors.empty()) << result.errors.front();
        ASSERT_TRUE(WIFEXITED(result.waitStatus))
            << "child ended by signal "
            << (WIFSIGNALED(result.waitStatus) ? WTERMSIG(result.waitStatus) : -1) << "\n"
            << result.raw;
        EXPECT_EQ(WEXITSTATUS(result.waitStatus), 0) << result.raw;
    }

    // Exactly one record in `phase`, of `site`, on the child's thread.
    static void ExpectOnlyRecord(const ChildResult &result, const std::string &phase,
                                 const RecordSite &site)
    {
        ASSERT_EQ(result.phases.count(phase), 1U) << result.raw;
        const std::vector<ChildRecord> &records = result.phases.at(phase);
        ASSERT_EQ(records.size(), 1U) << phase << "\n" << result.raw;
        EXPECT_EQ(records[0].level, site.level);
        EXPECT_EQ(records[0].tag, site.tag);
        EXPECT_EQ(records[0].format, site.format);
        EXPECT_EQ(records[0].text,
                  "T:" + result.notes.at("task") + " " + cam_test::RecordBody(site));
    }
};

TEST_F(LoadUnload, SingletonIsBuiltAtLoadAndDestroyedAtUnload)
{
    const ChildResult result = RunInFreshChild(LoadReleaseUnload);
    ExpectCleanEnd(result);
    ASSERT_EQ(result.notes.count("task"), 1U) << result.raw;
    ExpectOnlyRecord(result, "load", sites::kSpecConstructed);
    // The host's copies are gone, but the library's own owner keeps the object until unload.
    ASSERT_EQ(result.phases.count("release"), 1U) << result.raw;
    EXPECT_TRUE(result.phases.at("release").empty()) << result.raw;
    ExpectOnlyRecord(result, "unload", sites::kSpecDestroyed);
    EXPECT_EQ(result.notes.at("resident"), "no");
}

TEST_F(LoadUnload, UnloadAfterGetSensorTypeDestroysEverythingCleanly)
{
    const ChildResult result = RunInFreshChild(SensorTypeThenUnload);
    ExpectCleanEnd(result);
    EXPECT_EQ(result.notes.at("type"), "3") << "\"_SUNNY\" is maker type 3";
    ExpectOnlyRecord(result, "unload", sites::kSpecDestroyed);
    EXPECT_EQ(result.notes.at("resident"), "no");
}

TEST_F(LoadUnload, ProcessExitDestroysTheSingletonWithoutDlclose)
{
    const ChildResult result = RunInFreshChild(ExitWithoutUnload);
    ExpectCleanEnd(result);
    ExpectOnlyRecord(result, "exit", sites::kSpecDestroyed);
}

}  // namespace
