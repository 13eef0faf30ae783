// Whose code camhost loads. Run as root (as on a factory station), it loads only a plug-in that
// no other user could have put or changed on its way: the file, and every folder and symbolic
// link that leads to it, as sudo and OpenSSH judge the files they trust.
#pragma once

#include <sys/types.h>

#include <string>

namespace camhost {

// Empty when this process may load the plug-in file `path`; else "PATH: why", naming the file,
// folder or link at fault and what is wrong with it. Only a process whose effective user is
// root refuses anything: any other user runs code with no more rights than its own.
std::string UntrustedPlugin(const std::string &path);

// The same judgement for a process run as `trusted`: every file, folder and link on the way must
// belong to that user, and none may be writable by others (other users, or a group other than
// root's). A folder that others can write is no objection when it is sticky (/tmp), for then
// others cannot replace what is in it; the entry taken from it must still be the trusted user's.
std::string TrustProblem(const std::string &path, uid_t trusted);

}  // namespace camhost
