// One host session: load the plug-in, drive it through its two interfaces as the camera host
// does, unload it, and collect its answers and the records it emitted on the way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/camhost/host_facts.h"
#include "tools/camhost/sample_image.h"

namespace camhost {

struct HostRequest {
    std::string pluginPath;  // the file; resolved by CheckAndCopyPlugin, as the results name it
    // What the sessions load: the checked copy ("/proc/self/fd/N") that CheckAndCopyPlugin made.
    std::string loadPath;
    // The libraries the file's run path finds through $ORIGIN, its own folder, which for the
    // copy would be /proc/self/fd: loaded by these paths before the copy.
    std::vector<std::string> originDependencies;
    std::string sensorName;
    int32_t sensorIndex = 0;
    std::optional<int32_t> logLevel;  // unset: leave gHalLogLevel alone
};

struct SessionResult {
    bool ok = false;
    std::string error;       // one line, for "camhost: " + error
    std::string pluginPath;  // the request's
    PluginAnswers answers;
    std::vector<LogRecord> records;             // in emission order, load and unload included
    std::optional<uint32_t> recordBuildIdWord;  // from the first record that carried one
    bool unloaded = false;  // the library left the process at the end: no state survives
    // `error` says how the plug-in's child ended, or that its time ran out: not an answer.
    bool unanswered = false;
};

// The file the session loads: `requested` ("./NAME" for a name without a folder), or the first
// found by the default lookup (beside camhost, the installed library folder, and for the camhost
// of a build tree that tree's plug-in folder). None found: `path` empty, and `error` names the
// folders searched. `toLoad`: the file is for the loader, so that as root it must be root's
// (UntrustedPlugin); a file only read (--formats) may be anyone's.
struct PluginLookup {
    std::string path;
    std::string error;
};
PluginLookup FindPluginFile(const std::string &requested, bool toLoad = true);

// One run, one build: the file `request.pluginPath` is read and judged once (ReadPluginFile's
// checks, then a shared library for this camhost's machine) and copied into memory; every
// session of the run, in whichever child, loads that copy (`request.loadPath`), so a build
// deployed over the file meanwhile judges nothing. `buildIdWord`: the copy's. Empty on success,
// else "cannot load plug-in: PATH: problem".
std::string CheckAndCopyPlugin(HostRequest &request, std::optional<uint32_t> &buildIdWord);

// `image` must hold a whole image: SetOTP reads kOtpImageSize bytes without a length. Loads
// `request.loadPath` unchecked: run it only in a child (plugin_child.h), after
// CheckAndCopyPlugin.
SessionResult RunHostSession(const HostRequest &request, const OtpImage &image);

// For a process that runs many sessions, each with a freshly loaded plug-in: the libraries the
// plug-in needs (the platform's, not the plug-in) stay loaded from now on, so that a session
// maps only the plug-in; and the answer is the file to load, a private in-memory copy of the
// checked copy when one can be made. Processes that map and unmap one file all at once queue on
// the kernel's lock of that file; each copy has its own.
std::string PrepareRepeatedSessions(const HostRequest &request);

// Everything a run learns: what the tool reads from the image itself and what the session's
// plug-in answered. `imagePath` empty: the built-in sample.
HostFacts CollectFacts(const HostRequest &request, const std::string &imagePath,
                       const OtpImage &image, SessionResult &&session,
                       std::optional<uint32_t> pluginBuildIdWord);

}  // namespace camhost
