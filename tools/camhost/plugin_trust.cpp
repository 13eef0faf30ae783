#include "tools/camhost/plugin_trust.h"

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "tools/common/file_facts.h"

namespace camhost {
namespace {

using cam_files::kMaxLinkHops;
using cam_files::ReadLinkAt;

constexpr gid_t kRootGroup = 0;  // a folder writable by root's group is still root's alone

std::string UserOf(uid_t uid)
{
    std::string shown = "uid " + std::to_string(uid);
    if (const passwd *user = getpwuid(uid)) {
        shown += std::string(" (") + user->pw_name + ")";
    }
    return shown;
}

std::string ModeOf(mode_t mode)
{
    char text[16];
    std::snprintf(text, sizeof(text), "mode %04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Someone other than the owner (and root's group) may change it.
bool OthersMayWrite(const struct stat &status)
{
    return (status.st_mode & S_IWOTH) != 0 ||
           ((status.st_mode & S_IWGRP) != 0 && status.st_gid != kRootGroup);
}

// "/a/b" of the folders from the root down; "/" for none.
std::string Joined(const std::vector<std::string> &names)
{
    std::string path;
    for (const std::string &name : names) {
        path += "/" + name;
    }
    return path.empty() ? "/" : path;
}

// The components of `path` ("a/../b" as "a", "..", "b"), appended to `into` in order or, with
// `first`, put before what it holds.
void Split(const std::string &path, std::deque<std::string> &into, bool first)
{
    std::vector<std::string> names;
    for (size_t at = 0; at <= path.size();) {
        const size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) {
            names.push_back(path.substr(at, slash - at));
        }
        at = slash + 1;
    }
    if (first) {
        into.insert(into.begin(), names.begin(), names.end());
    } else {
        into.insert(into.end(), names.begin(), names.end());
    }
}

class Judge {
public:
    Judge(const std::string &path, uid_t trusted) : path_(path), trusted_(trusted) {}

    std::string Problem()
    {
        std::deque<std::string> pending;
        if (path_.empty() || path_[0] != '/') {
            char here[PATH_MAX];
            if (getcwd(here, sizeof(here)) == nullptr) {
                return path_ + ": cannot tell the current folder to judge whose file it is (" +
                       std::strerror(errno) + ")";
            }
            Split(here, pending, false);
        }
        Split(path_, pending, false);

        struct stat root {};
        if (lstat("/", &root) != 0) {
            return cam_files::SystemError("/", errno);
        }
        if (std::string why = Folder("/", root); !why.empty()) {
            return why;
        }
        folders_.push_back(root);
        int hops = 0;
        while (!pending.empty()) {
            const std::string name = pending.front();
            pending.pop_front();
            if (name == ".") {
                continue;
            }
            if (name == "..") {
                if (!names_.empty()) {  // the folder above was judged on the way down
                    names_.pop_back();
                    folders_.pop_back();
                }
                continue;
            }
            const std::string folder = Joined(names_);
            const std::string entry = folder == "/" ? "/" + name : folder + "/" + name;
            struct stat status {};
            if (lstat(entry.c_str(), &status) != 0) {
                // Nothing there to judge, and the checks of the plug-in file say so; unless
                // others could put something there before it is opened.
                return OthersMayWrite(folders_.back()) ? cam_files::SystemError(path_, errno)
                                                       : std::string();
            }
            if (std::string why = Entry(folder, folders_.back(), entry, status); !why.empty()) {
                return why;
            }
            if (S_ISLNK(status.st_mode)) {
                std::string text;
                if (++hops > kMaxLinkHops || !ReadLinkAt(AT_FDCWD, entry, text)) {
                    return {};  // the loader cannot follow it either, and the file checks say why
                }
                if (!text.empty() && text[0] == '/') {
                    names_.clear();
                    folders_.resize(1);
                }
                Split(text, pending, true);
            } else if (S_ISDIR(status.st_mode)) {
                if (std::string why = Folder(entry, status); !why.empty()) {
                    return why;
                }
                names_.push_back(name);
                folders_.push_back(status);
            } else if (!pending.empty()) {
                return {};  // not a folder, and no one else can make it one: leads nowhere
            } else if (S_ISREG(status.st_mode) && OthersMayWrite(status)) {
                return Refused("the file " + entry,
                               "can be written by others (" + ModeOf(status.st_mode) + ")");
            }
            // Another kind of file is refused by the checks of the plug-in file itself.
        }
        return {};
    }

private:
    std::string Trusted() const { return trusted_ == 0 ? "root" : UserOf(trusted_); }

    std::string Refused(const std::string &what, const std::string &why) const
    {
        return path_ + ": not loaded, as camhost runs as " + Trusted() + ": " + what + " " + why;
    }

    std::string NotOwned(const std::string &what, const struct stat &status) const
    {
        return Refused(what, "belongs to " + UserOf(status.st_uid) + ", not to " + Trusted());
    }

    // A folder on the way: the trusted user's, and no one else may change what it holds,
    // unless it is sticky (then Entry judges each entry taken from it).
    std::string Folder(const std::string &folder, const struct stat &status) const
    {
        if (status.st_uid != trusted_) {
            return NotOwned("the folder " + folder, status);
        }
        if (OthersMayWrite(status) && (status.st_mode & S_ISVTX) == 0) {
            return Refused(
                "the folder " + folder,
                "can be written by others (" + ModeOf(status.st_mode) + ") and is not sticky");
        }
        return {};
    }

    // An entry taken from `folder`: the trusted user's. A link cannot be changed, only
    // replaced by who may write its folder; so its owner matters only in a sticky folder that
    // others can write, where only the owner of an entry could have put it there.
    std::string Entry(const std::string &folder, const struct stat &folderStatus,
                      const std::string &entry, const struct stat &status) const
    {
        if (status.st_uid == trusted_ ||
            (S_ISLNK(status.st_mode) && !OthersMayWrite(folderStatus))) {
            return {};
        }
        const char *kind = S_ISLNK(status.st_mode)   ? "the link "
                           : S_ISDIR(status.st_mode) ? "the folder "
                                                     : "the file ";
        if (OthersMayWrite(folderStatus)) {
            return NotOwned(kind + entry + ", in the sticky folder " + folder + ",", status);
        }
        return NotOwned(kind + entry, status);
    }

    const std::string &path_;
    const uid_t trusted_;
    std::vector<std::string> names_;    // the folders from the root down to the current one
    std::vector<struct stat> folders_;  // their status, the root first
};

}  // namespace

std::string TrustProblem(const std::string &path, uid_t trusted)
{
    return Judge(path, trusted).Problem();
}

std::string UntrustedPlugin(const std::string &path)
{
    return geteuid() == 0 ? TrustProblem(path, 0) : std::string();
}

}  // namespace camhost
