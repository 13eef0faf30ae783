// Every file camhost writes (--output, --write-sample, --fix-checksum) is made by OutputFile,
// under one rule: it is written under a new name beside its target (TARGET.partial.XXXXXX) and
// takes the target's name only once it is complete, flushed and checked. It never replaces a
// file unless asked to, and then only a regular file (a symbolic link is followed to the file
// it leads to). On any failure the temporary file is removed and the target is as it was.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace camhost {

class OutputFile {
public:
    OutputFile() = default;
    // An output neither committed nor kept leaves nothing behind.
    ~OutputFile() { Discard(); }
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // A new file for `path`. `replace`: an existing regular file there may be replaced.
    // Empty on success, else "PATH: why".
    std::string Open(const std::string &path, bool replace);
    // stdout itself, written as the output comes.
    void OpenStdout();

    // A failed write is remembered and reported by Commit.
    void Write(std::string_view bytes);

    // The complete output under the target's name (stdout: flushed). Empty on success, else
    // "PATH: why". When only the last step fails (the name was taken meanwhile), the complete
    // output is still there under its temporary name, for Keep; otherwise it is removed.
    std::string Commit();
    // The output so far, flushed and left under its temporary name, which is returned (empty
    // for stdout): what an interrupted batch leaves.
    std::string Keep();
    // No output at all: the temporary file removed.
    void Discard();

private:
    void NoteError(int error);
    std::string Reason(const std::string &path) const;

    std::FILE *file_ = nullptr;  // null once closed
    std::string target_;         // where the output appears: the path, or where its link leads
    std::string shownPath_;      // the path as the user gave it, for messages
    std::string temporaryPath_;  // empty: stdout, or no temporary file left
    bool replace_ = false;
    int error_ = 0;  // the first failure's errno
};

// A whole file at once, by the rule above. Empty on success, else "PATH: why".
std::string WriteNewFile(const std::string &path, const void *bytes, size_t size, bool replace);

// "PATH: exists; ...": why camhost leaves a file alone without --force.
std::string ExistsError(const std::string &path);

}  // namespace camhost
