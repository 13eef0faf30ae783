#include "tools/camhost/plugin_session.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "generic/otp_layout.h"
#include "hilog_capture.h"
#include "interfaces/module_entry.h"
#include "tools/camhost/build_id.h"
#include "tools/camhost/image_file.h"
#include "tools/camhost/plugin_trust.h"
#include "tools/elf/elf_image.h"

namespace camhost {
namespace {

using HalCamera::IImagingParam;
using HalCamera::ISensorSpec;

// The machine this camhost and every plug-in it can load are built for.
#if defined(__x86_64__)
constexpr uint16_t kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kHostMachine = EM_AARCH64;
#else
#error "the ELF machine number of this host is not known"
#endif

// A record of level L passes the plug-in's gate when gHalLogLevel >= 7 - L.
bool GatePasses(int recordLevel, int32_t logLevel) { return logLevel >= 7 - recordLevel; }

std::string LoaderError()
{
    const char *why = dlerror();
    return why != nullptr ? why : "unknown loader error";
}

std::string ExecutableDir()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) {
        return {};
    }
    std::string exe(path, static_cast<size_t>(length));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// Whether the loader still lists an object of this name at this load address: its own list,
// searched without opening any file (unlike a dlopen with RTLD_NOLOAD, which opens the name).
bool StillListed(ElfW(Addr) base, const std::string &name)
{
    struct Wanted {
        ElfW(Addr) base;
        const std::string *name;
    } wanted{base, &name};
    const auto matches = [](dl_phdr_info *info, size_t, void *data) {
        const auto *object = static_cast<const Wanted *>(data);
        return info->dlpi_addr == object->base && *object->name == info->dlpi_name ? 1 : 0;
    };
    return dl_iterate_phdr(matches, &wanted) != 0;
}

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary() { Unload(); }
    PluginLibrary(const PluginLibrary &) = delete;
    PluginLibrary &operator=(const PluginLibrary &) = delete;

    // Empty on success, else the loader's message. `dependencies` are loaded first, by path,
    // and held only until `path` holds them.
    std::string Load(const std::string &path, const std::vector<std::string> &dependencies)
    {
        std::vector<void *> held;
        std::string error;
        for (const std::string &dependency : dependencies) {
            void *handle = dlopen(dependency.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) {
                error = LoaderError();
                break;
            }
            held.push_back(handle);
        }
        if (error.empty()) {
            handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            error = handle_ != nullptr ? std::string() : LoaderError();
        }
        for (void *handle : held) {
            dlclose(handle);
        }
        return error;
    }

    void *Symbol(const char *name) const { return dlsym(handle_, name); }

    // The host's copies of the singletons must be gone by now: their code leaves with the library.
    // False when the library is still loaded afterwards (someone else holds it, or the loader
    // keeps it): then its state would outlive this session.
    bool Unload()
    {
        if (handle_ == nullptr) {
            return true;
        }
        link_map *map = nullptr;
        const bool known = dlinfo(handle_, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr;
        const ElfW(Addr) base = known ? map->l_addr : 0;
        const std::string name = known && map->l_name != nullptr ? map->l_name : "";
        dlclose(handle_);
        handle_ = nullptr;
        return known && !StillListed(base, name);
    }

private:
    void *handle_ = nullptr;
};

// The host's call sequence. The shared owners live only inside this function, so they are
// released before the library is unloaded.
// Empty on success.
std::string DriveHost(HalCamera::GetSpecFunc getSpec, HalCamera::GetParamFunc getParam,
                      const HostRequest &request, const OtpImage &image, PluginAnswers &answers)
{
    std::shared_ptr<ISensorSpec> spec;
    std::shared_ptr<IImagingParam> param;
    getSpec(spec);
    getParam(param);
    if (spec == nullptr || param == nullptr) {
        return spec == nullptr ? "GetSpec handed out no object" : "GetParam handed out no object";
    }

    spec->SetSensorName(request.sensorName);
    spec->SetSensorIndex(request.sensorIndex);
    answers.setOtpStatus = spec->SetOTP(image.data());
    answers.otpFlag = spec->GetOtpFlag();

    // A first checksum failure answers -1 and re-arms the check: a host asks once more.
    answers.firstVerdict = spec->GetOTPTestResult();
    answers.finalVerdict = answers.firstVerdict;
    if (answers.firstVerdict == kVerdictUnchecked) {
        answers.retried = true;
        answers.finalVerdict = spec->GetOTPTestResult();
    }
    answers.sensorIndexAfter = spec->GetSensorIndex();

    answers.snStatus = spec->GetSN(&answers.sn);
    answers.debugInfoStatus = spec->GetOtpDebugInfo(answers.debugInfo);
    spec->GetOtpValue(answers.awb, std::string("awb"));
    spec->GetOtpValue(answers.fuseid, std::string("fuseid"));
    spec->GetSensorName(answers.sensorName);
    answers.sensorType = spec->GetSensorType();
    answers.otpLength = spec->GetOTPLength();
    answers.otpLengthType0 = spec->GetOTPLength(0U);
    answers.otpLengthType4 = spec->GetOTPLength(4U);

    void *flash = nullptr;
    param->GetFlashSetting(&flash);
    if (flash != nullptr) {
        answers.hasFlashSetting = true;
        std::memcpy(answers.flashSetting.data(), flash, kFlashSettingSize);
    }
    return {};
}

void TakeRecords(std::vector<LogRecord> &into, std::optional<uint32_t> &buildIdWord,
                 const std::optional<int32_t> &gate)
{
    for (hilog_standin::Record &record : hilog_standin::TakeRecords()) {
        if (record.hasDict && !buildIdWord) {
            buildIdWord = record.dictWords[0];
        }
        if (gate && !GatePasses(record.level, *gate)) {
            continue;
        }
        LogRecord kept;
        kept.level = record.level;
        kept.domain = record.domain;
        kept.tag = std::move(record.tag);
        kept.text = std::move(record.text);
        kept.format = std::move(record.format);
        if (record.hasDict) {
            kept.formatOffset = record.dictWords[1];
        }
        into.push_back(std::move(kept));
    }
}

// Stops capturing on every way out.
struct CaptureScope {
    CaptureScope() { hilog_standin::StartCapture(); }
    ~CaptureScope() { hilog_standin::StopCapture(); }
    CaptureScope(const CaptureScope &) = delete;
    CaptureScope &operator=(const CaptureScope &) = delete;
};

// Empty when the loader may be handed this file, else "PATH: problem".
std::string LoadableProblem(const std::string &path, const cam_elf::ElfImage &elf)
{
    if (elf.Machine() != kHostMachine) {
        return path + ": a plug-in for " + cam_elf::MachineName(elf.Machine()) +
               "; this camhost loads plug-ins for " + cam_elf::MachineName(kHostMachine);
    }
    if (elf.FileType() != ET_DYN) {
        const uint16_t type = elf.FileType();
        const std::string kind = type == ET_REL    ? "a relocatable object"
                                 : type == ET_EXEC ? "an executable"
                                 : type == ET_CORE ? "a core dump"
                                                   : "an ELF file of type " + std::to_string(type);
        return path + ": " + kind + ", not a shared library";
    }
    return {};
}

// The file as a file in memory, "/proc/self/fd/N" (open for the life of the process and of
// its children); empty when that cannot be had (no memfd, or a file-size limit below the
// plug-in's size).
std::string PrivateCopy(const cam_elf::ElfImage &file)
{
    const int fd = memfd_create("camhost-plugin", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return {};
    }
    // In pieces small enough for the allocator to reuse: memory does not grow with the file,
    // and no piece costs fresh pages.
    constexpr uint64_t kChunk = 1 << 16;
    for (uint64_t at = 0; at < file.FileSize(); at += kChunk) {
        const std::optional<std::vector<uint8_t>> bytes =
            file.FileBytes(at, std::min(kChunk, file.FileSize() - at));
        if (!bytes || !WriteAll(fd, bytes->data(), bytes->size())) {
            close(fd);
            return {};
        }
    }
    // Sealed: plug-in code in one child cannot rewrite the build the next child loads.
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
        close(fd);
        return {};
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

// A folder of a run path, "$ORIGIN" and "${ORIGIN}" as `origin`; `throughOrigin` when it named
// them (the one kind of folder that differs for the copy).
struct RunPathFolder {
    std::string path;
    bool throughOrigin = false;
};

std::vector<RunPathFolder> RunPathFolders(const std::string &runPath, const std::string &origin)
{
    std::vector<RunPathFolder> folders;
    for (size_t at = 0; at <= runPath.size();) {
        const size_t colon = std::min(runPath.find(':', at), runPath.size());
        RunPathFolder folder{runPath.substr(at, colon - at)};
        at = colon + 1;
        for (const std::string name : {"${ORIGIN}", "$ORIGIN"}) {
            for (size_t found = folder.path.find(name); found != std::string::npos;
                 found = folder.path.find(name, found + origin.size())) {
                folder.path.replace(found, name.size(), origin);
                folder.throughOrigin = true;
            }
        }
        folders.push_back(std::move(folder));
    }
    return folders;
}

// The libraries `elf` (the file in `folder`) finds through $ORIGIN, searched as the loader
// searches its run path: a needed name an earlier folder answers is the same for the copy.
std::vector<std::string> OriginDependencies(const cam_elf::ElfImage &elf, const std::string &folder)
{
    std::vector<std::string> found;
    const std::string runPath = elf.RunPath();
    if (runPath.empty()) {
        return found;
    }
    const std::vector<RunPathFolder> folders = RunPathFolders(runPath, folder);
    for (const std::string &needed : elf.Needed()) {
        for (const RunPathFolder &where : folders) {
            const std::string candidate = where.path + "/" + needed;
            if (access(candidate.c_str(), F_OK) == 0) {
                if (where.throughOrigin) {
                    found.push_back(candidate);
                }
                break;
            }
        }
    }
    return found;
}

// The loader's message with the copy's name put back to the file's, which the user knows.
std::string ShownLoaderError(std::string error, const HostRequest &request)
{
    for (size_t at = error.find(request.loadPath); at != std::string::npos;
         at = error.find(request.loadPath, at + request.pluginPath.size())) {
        error.replace(at, request.loadPath.size(), request.pluginPath);
    }
    return error;
}

// Where no copy can be made: the file itself, opened once more and kept open, when it still
// holds the bytes that were judged ("/proc/self/fd/N"); else empty. A build renamed over the
// file afterwards is then not loaded; only one written into this very file would be.
std::string SameFileKeptOpen(const std::string &path, const cam_elf::ElfImage &judged)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat status {};
    if (fd < 0) {
        return {};
    }
    bool same = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                static_cast<uint64_t>(status.st_size) == judged.FileSize();
    constexpr uint64_t kChunk = 1 << 16;
    std::vector<uint8_t> bytes(kChunk);
    for (uint64_t at = 0; same && at < judged.FileSize(); at += kChunk) {
        const size_t size = static_cast<size_t>(std::min(kChunk, judged.FileSize() - at));
        const std::optional<std::vector<uint8_t>> expected = judged.FileBytes(at, size);
        same =
            expected &&
            pread(fd, bytes.data(), size, static_cast<off_t>(at)) == static_cast<ssize_t>(size) &&
            std::equal(expected->begin(), expected->end(), bytes.begin());
    }
    if (!same) {
        close(fd);
        return {};
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

std::string CheckAndCopyPlugin(HostRequest &request, std::optional<uint32_t> &buildIdWord)
{
    const std::string path = request.pluginPath;
    const PluginFileRead read = ReadPluginFile(path);
    if (!read.elf) {
        return "cannot load plug-in: " + read.error;
    }
    if (const std::string problem = LoadableProblem(path, *read.elf); !problem.empty()) {
        return "cannot load plug-in: " + problem;
    }
    std::string copy = PrivateCopy(*read.elf);
    if (copy.empty()) {
        copy = SameFileKeptOpen(path, *read.elf);
    }
    if (copy.empty()) {
        return "cannot load plug-in: " + path +
               ": changed while camhost read it, and no copy of it could be kept";
    }
    buildIdWord = read.elf->BuildIdWord();
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) {
        request.pluginPath = resolved;
    }
    request.originDependencies =
        OriginDependencies(*read.elf, std::filesystem::path(request.pluginPath).parent_path());
    for (const std::string &dependency : request.originDependencies) {
        // Loaded with the plug-in: as root, root's code too.
        if (const std::string untrusted = UntrustedPlugin(dependency); !untrusted.empty()) {
            return "cannot load plug-in: " + untrusted;
        }
    }
    request.loadPath = std::move(copy);
    return {};
}

std::string PrepareRepeatedSessions(const HostRequest &request)
{
    const std::string &checkedCopy = request.loadPath;
    const PluginFileRead read = ReadPluginFile(checkedCopy);
    if (!read.elf) {
        return checkedCopy;  // the first session reports the problem
    }
    const cam_elf::ElfImage &elf = *read.elf;
    std::string loadPath = PrivateCopy(elf);
    CaptureScope capture;  // the records of this load are no one's
    PluginLibrary library;
    if (loadPath.empty() || !library.Load(loadPath, request.originDependencies).empty()) {
        loadPath = checkedCopy;
        if (!library.Load(loadPath, request.originDependencies).empty()) {
            return checkedCopy;
        }
    }
    for (const std::string &needed : elf.Needed()) {
        dlopen(needed.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);  // kept for good
    }
    library.Unload();
    hilog_standin::TakeRecords();
    return loadPath;
}

// Beside camhost, then the installed library folder, then (for the build tree's own camhost) the
// build tree's plug-in folder. A plug-in that is there but fails to load, or that root may not
// trust, is reported, not skipped; none there is refused, not left to the loader's own search,
// which would load a file no check has read.
PluginLookup FindPluginFile(const std::string &requested, bool toLoad)
{
    // Judged by its own name as given: a link on the way is judged as well as where it leads.
    const auto found = [&](const std::string &path, std::string shown) -> PluginLookup {
        std::string untrusted = toLoad ? UntrustedPlugin(path) : "";
        return untrusted.empty() ? PluginLookup{std::move(shown), {}}
                                 : PluginLookup{{}, std::move(untrusted)};
    };
    if (!requested.empty()) {
        // A file name given is a file, never a name for the loader to search its folders for.
        const std::string path =
            requested.find('/') == std::string::npos ? "./" + requested : requested;
        return found(path, path);
    }
    const std::string name = HalCamera::kPluginFileName;
    const std::string dir = ExecutableDir();
    if (dir.empty()) {
        return {{},
                "no --plugin given, and camhost cannot tell its own folder to look for " + name +
                    " there; give --plugin FILE"};
    }
    const char *const folders[] = {"", CAMHOST_INSTALL_LIB_DIR, CAMHOST_BUILD_PLUGIN_DIR};
    // The build tree's folder only for the camhost the build tree made: for a copy elsewhere
    // (in /tmp/X/Y/) two folders up is anyone's folder.
    const std::optional<FileId> here = cam_files::IdOfPath(dir);
    const bool inBuildTree = here && here == cam_files::IdOfPath(CAMHOST_BUILD_DIR);
    const size_t folderCount = sizeof(folders) / sizeof(folders[0]) - (inBuildTree ? 0 : 1);
    std::string searched;  // "A, B or C"
    for (size_t i = 0; i < folderCount; ++i) {
        const std::filesystem::path candidate =
            (std::filesystem::path(dir) / folders[i] / name).lexically_normal();
        char resolved[PATH_MAX];
        if (realpath(candidate.c_str(), resolved) != nullptr) {
            return found(candidate.string(), resolved);
        }
        searched += i == 0 ? "" : i + 1 == folderCount ? " or " : ", ";
        searched += candidate.parent_path().string();
    }
    return {{}, "no --plugin given, and no " + name + " in " + searched + "; give --plugin FILE"};
}

SessionResult RunHostSession(const HostRequest &request, const OtpImage &image)
{
    SessionResult result;
    if (image.size() != HalCamera::kOtpImageSize) {
        result.error = "internal: image of " + std::to_string(image.size()) + " bytes";
        return result;
    }
    result.pluginPath = request.pluginPath;
    // Capture from before the load: the module object logs while the library is loaded.
    CaptureScope capture;
    PluginLibrary library;
    if (const std::string loadError = library.Load(request.loadPath, request.originDependencies);
        !loadError.empty()) {
        result.error = "cannot load plug-in: " + ShownLoaderError(loadError, request);
        return result;
    }

    auto getSpec = reinterpret_cast<HalCamera::GetSpecFunc>(library.Symbol("GetSpec"));
    auto getParam = reinterpret_cast<HalCamera::GetParamFunc>(library.Symbol("GetParam"));
    if (getSpec == nullptr || getParam == nullptr) {
        result.error = result.pluginPath + ": no " + (getSpec == nullptr ? "GetSpec" : "GetParam") +
                       " entry point; not a camera-module plug-in";
        return result;
    }
    // The load-time records passed the plug-in's initial level; the requested level governs
    // what the user sees of them as well.
    TakeRecords(result.records, result.recordBuildIdWord, request.logLevel);
    if (request.logLevel) {
        auto *level = static_cast<int32_t *>(library.Symbol("gHalLogLevel"));
        if (level == nullptr) {
            result.error =
                result.pluginPath + ": exports no gHalLogLevel; --log-level cannot apply";
            return result;
        }
        __atomic_store_n(level, *request.logLevel, __ATOMIC_RELEASE);
    }

    const std::string driveError = DriveHost(getSpec, getParam, request, image, result.answers);
    result.unloaded = library.Unload();
    if (!driveError.empty()) {
        result.error = result.pluginPath + ": " + driveError;
        return result;
    }
    TakeRecords(result.records, result.recordBuildIdWord, std::nullopt);
    result.ok = true;
    return result;
}

HostFacts CollectFacts(const HostRequest &request, const std::string &imagePath,
                       const OtpImage &image, SessionResult &&session,
                       std::optional<uint32_t> pluginBuildIdWord)
{
    HostFacts facts;
    facts.pluginPath = std::move(session.pluginPath);
    facts.pluginBuildIdWord = pluginBuildIdWord;
    facts.recordBuildIdWord = session.recordBuildIdWord;
    facts.imagePath = imagePath;
    facts.imageSize = image.size();
    facts.moduleId = image[HalCamera::kOtpModuleIdOffset];
    facts.vendorId = image[HalCamera::kOtpVendorIdOffset];
    facts.storedChecksum = StoredChecksum(image);
    facts.computedChecksum = ComputeChecksum(image);
    facts.sensorNameSet = request.sensorName;
    facts.sensorIndexSet = request.sensorIndex;
    facts.logLevel = request.logLevel;
    facts.answers = std::move(session.answers);
    facts.records = std::move(session.records);
    return facts;
}

}  // namespace camhost
