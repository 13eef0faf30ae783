// Every output of camhost (stdout, --output, --write-sample, --fix-checksum) is written by
// OutputFile, under one rule: camhost never replaces or truncates what it did not create.
// - A new file, or an existing regular file (only when asked to replace it), is written under a
//   new name beside its target (TARGET.partial.XXXXXX) and takes the target's name only once it
//   is complete, flushed and checked; on any failure the temporary file is removed and the
//   target is as it was. A symbolic link is followed to the file it leads to. A replacement
//   keeps the replaced file's mode and, as root, its owner and group; of a file with other
//   names (hard links) only this name gets the new bytes, and Commit says so on stderr. The
//   temporary name is cut short where the target's name leaves no room for the suffix.
// - An existing character device or named pipe is written to as a stream, as the shell's `>`
//   would write it: nothing there is replaced. Other kinds of file are refused, their kind named.
// - "-" is stdout, and so is the regular file stdout is open on, by any name (/dev/stdout).
// Every write, flush and close is checked, and the first failure is reported with its reason;
// the buffer is OutputFile's own, not stdio's, so that no flush elsewhere (before a fork, at
// exit) can lose a failure or its errno.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace camhost {

class OutputFile {
public:
    OutputFile() = default;
    // An output neither committed nor kept leaves no file behind.
    ~OutputFile() { Discard(); }
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // The output for `path`. `replace`: an existing regular file there may be replaced.
    // Empty on success, else "PATH: why".
    std::string Open(const std::string &path, bool replace);
    // stdout itself.
    void OpenStdout();

    // Buffered; a failed write is remembered and reported by Commit.
    void Write(std::string_view bytes);
    // A write has failed: nothing more reaches the output.
    bool Failed() const { return error_ != 0; }
    // "PATH: why" for the first failed write, flush or close; empty while none failed.
    std::string Error() const;
    // The output goes to this process's stdout ("-", or a name of the same file).
    bool IsStdout() const { return isStdout_; }

    // The complete output under the target's name (a stream: all written). Empty on success,
    // else "PATH: why". When only the last step fails (the name was taken meanwhile), the
    // complete output is still there under its temporary name, for Keep; otherwise it is
    // removed.
    std::string Commit();
    // The output so far, written and closed; for a file, left under its temporary name, which
    // is returned (empty for a stream): what an interrupted batch leaves.
    std::string Keep();
    // No file left: the temporary file removed (what a stream was sent stays sent).
    void Discard();

private:
    enum class Kind { kNone, kStdout, kStream, kNewFile, kReplacement };

    // Hands bytes to the kernel, across short writes and signals.
    void Put(const char *bytes, size_t size);
    void Flush();
    void NoteError(int error);
    // Closes the descriptor (never stdout's); a failure is noted.
    void Close();
    // Removes the temporary file, only in the process that made it.
    void RemoveTemporary(const std::string &path) const;

    Kind kind_ = Kind::kNone;
    int fd_ = -1;
    std::string buffer_;        // written bytes not yet handed to the kernel
    bool interactive_ = false;  // a terminal: every write goes out at once
    bool isStdout_ = false;
    std::string target_;         // where the output appears: the path, or where its link leads
    std::string shownPath_;      // the path as the user gave it, for messages
    std::string temporaryPath_;  // empty: a stream, or no temporary file left
    pid_t owner_ = 0;            // the process that made the temporary file
    struct stat replaced_ {};    // what a replacement replaces, as Open found it
    int error_ = 0;              // the first failure's errno
};

// "PATH: exists; ...": why camhost leaves a file alone without --force.
std::string ExistsError(const std::string &path);

// For a write that is over in a moment (--write-sample, --fix-checksum): from now on SIGINT,
// SIGTERM and SIGHUP remove the temporary file being written and end camhost at once with
// 128 + N; one that was ignored when camhost started stays ignored. (A batch catches them its
// own way and keeps FILE.partial.XXXXXX.)
void EndWritesOnStopSignals();

// stdin, stdout or stderr closed when camhost starts is opened on /dev/null, so that no file
// camhost opens takes its number (and a message meant for stderr is never written into it).
// It is opened the wrong way round (stdout read-only), so that a write to it fails instead of
// vanishing. Empty on success, else "/dev/null: why".
std::string ReopenClosedStandardDescriptors();

// stdout closed at the end, as any write to it before was checked: empty, or "stdout: why".
std::string CloseStdout();

}  // namespace camhost
