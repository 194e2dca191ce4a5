/*
 * Runs a program and turns its exit status and output into a RunResult, and supplies small
 * fixtures for process ids and channel names. runProgram merges the environments, sends both
 * output streams to one temporary file, waits for the end and only then reads and parses it. A
 * name from uniqueChannelUser is meant to be handed to removeChannelFolder afterwards.
 */
#include "apptesthelpers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

extern char** environ;

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

pid_t exitedPid() {
    const pid_t child = ::fork();
    // _exit skips the exit handlers and stream flushing that the child inherited from the test
    // process.
    if (child == 0) ::_exit(0);
    int st = 0;
    ::waitpid(child, &st, 0);
    return child;
}

RunResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    RunResult r;
    char outPath[] = "/tmp/nxtest_outXXXXXX";
    const int fd = ::mkstemp(outPath);
    if (fd < 0) return r;

    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        const std::string kv(*e);
        const std::size_t eq = kv.find('=');
        // Splitting at the first equals sign keeps later ones in the value: A=b=c gives A and b=c.
        if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& kv : env) merged[kv.first] = kv.second;
    std::vector<std::string> envStrings;
    for (const auto& kv : merged) envStrings.push_back(kv.first + "=" + kv.second);
    // These hold bare pointers into envStrings and argCopy, so both must be complete before their
    // addresses are taken and must outlive the spawn.
    std::vector<char*> envp, args;
    for (auto& s : envStrings) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argCopy(argv);
    for (auto& s : argCopy) args.push_back(&s[0]);
    args.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fd, 1);
    posix_spawn_file_actions_adddup2(&fa, fd, 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first argument has to be a usable path.
    const int rc = ::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(fd);
    if (rc == 0) {
        int st = 0;
        ::waitpid(pid, &st, 0);
        // The cast turns status 255 back into -1. A program ended by a signal keeps the preset
        // -1000.
        if (WIFEXITED(st)) r.exitCode = static_cast<signed char>(WEXITSTATUS(st));
    }
    r.output = readFile(outPath);
    ::unlink(outPath);
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        // The line "size 4 3" becomes key "size" with value "4 3". emplace keeps the first value
        // when a key repeats.
        const std::size_t sp = line.find(' ');
        if (sp == std::string::npos)
            r.fields.emplace(line, "");
        else
            r.fields.emplace(line.substr(0, sp), line.substr(sp + 1));
    }
    return r;
}

std::string uniqueChannelUser(const char* tag) {
    static std::atomic<int> n{0};
    // The process id separates test processes running side by side, the counter separates calls
    // within one.
    return std::string("nxtest_") + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(n++);
}

void removeChannelFolder(const std::string& user) {
    std::error_code ec;
    std::filesystem::remove_all("/tmp/boost_interprocess_" + user, ec);
}
