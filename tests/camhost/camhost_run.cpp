/*
 * Starts camhost as a child process, waits for it by polling, and hands back its exit status and
 * both output streams. The streams go to files rather than pipes, so the child cannot block on a
 * full pipe while nobody reads. Each failure to start, finish in time or exit normally is reported
 * to GoogleTest and returns the default Outcome, with exitStatus -1 and empty texts.
 */
#include "camhost_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char **environ;

namespace camhost_test {
namespace {

// Long enough for a sanitizer build under the emulator.
constexpr std::chrono::seconds kDeadline{120};

}  // namespace

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Outcome RunCamhost(const std::vector<std::string> &args, const std::filesystem::path &outputDir,
                   const std::string &camhost,
                   const std::optional<std::filesystem::path> &workingDir)
{
    std::vector<std::string> command;
    const std::string emulator = CAMHOST_EMULATOR;  // words separated by '|'
    // "a|b" gives the words a and b: a find without a hit is clamped to the string's end, and
    // empty words are skipped.
    for (size_t start = 0; start < emulator.size();) {
        const size_t end = std::min(emulator.find('|', start), emulator.size());
        if (end > start) {
            command.push_back(emulator.substr(start, end - start));
        }
        start = end + 1;
    }
    command.push_back(camhost);
    command.insert(command.end(), args.begin(), args.end());
    // These pointers lead into the strings of command, which must not change until the spawn is
    // done.
    std::vector<char *> argv;
    for (std::string &word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    const std::filesystem::path outPath = outputDir / "stdout.txt";
    const std::filesystem::path errPath = outputDir / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order added, so the child changes folder before it opens its output
    // files; with a workingDir, outputDir should therefore be absolute.
    if (workingDir) {
        posix_spawn_file_actions_addchdir_np(&actions, workingDir->c_str());
    }
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    Outcome outcome;
    pid_t child = 0;
    // posix_spawn does no PATH search, and it returns the error number instead of setting errno.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "posix_spawn " << argv[0] << ": " << std::strerror(spawned);
        return outcome;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // Reaps the killed child, so that no zombie is left behind.
            waitpid(child, &status, 0);
            ADD_FAILURE() << "camhost did not end within " << kDeadline.count() << " s";
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal lands here.
    if (!WIFEXITED(status)) {
        ADD_FAILURE() << "camhost did not exit normally (status " << status << ")";
        return outcome;
    }
    outcome.exitStatus = WEXITSTATUS(status);
    // Read only after the child has ended, when its output is complete. The next run truncates
    // both files, so runs at the same time need separate output folders.
    outcome.out = ReadFile(outPath);
    outcome.err = ReadFile(errPath);
    return outcome;
}

}  // namespace camhost_test
