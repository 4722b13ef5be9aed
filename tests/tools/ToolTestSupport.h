#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/OutputFiles.h"

extern char** environ;

/// A private temporary folder for a test, removed with everything in it.
class TempDir : public TempFolder {
public:
    TempDir() {
        std::string error;
        if (!create("wobble-tool-test", error)) ADD_FAILURE() << error;
    }
};

inline std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool fileExists(const std::string& name) {
    struct stat info {};
    return stat(name.c_str(), &info) == 0;
}

/// Whether PROGRAM is found in PATH.
inline bool haveProgram(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

/// What a finished program said and how it ended.
struct Finished {
    int status = -1;     ///< exit status, or -1 when it did not exit normally
    std::string output;  ///< standard output and standard error together
};

/// Starts `argv` (found in PATH when it has no slash) with extra environment
/// entries `env`, in `dir` when given; output to `log` (else /dev/null),
/// standard error with it or, when given, to `errorLog`.
inline pid_t startProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          const std::string& dir, const std::string& log, const std::string& errorLog = "") {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string& mine : env)
            if (std::string(*e).compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0) replaced = true;
        if (!replaced) envText.push_back(*e);
    }
    for (const std::string& mine : env)
        if (mine.back() != '=') envText.push_back(mine);  // "NAME=" removes NAME
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.empty() ? "/dev/null" : log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (errorLog.empty())
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    // Ctrl+C and SIGTERM reach the program as from a terminal, even when
    // the tests themselves run in the background, where SIGINT is ignored.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, endings;
    sigemptyset(&none);
    sigemptyset(&endings);
    sigaddset(&endings, SIGINT);
    sigaddset(&endings, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &endings);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Runs `argv` to its end and returns its status and output.
inline Finished runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                         const std::string& dir = "") {
    char log[] = "/tmp/wobble-tool-log-XXXXXX";
    const int fd = mkstemp(log);
    if (fd >= 0) close(fd);
    Finished f;
    const pid_t pid = startProgram(argv, env, dir, log);
    if (pid > 0) f.status = waitFor(pid);
    f.output = readFile(log);
    std::remove(log);
    return f;
}

/// What a finished program wrote on each of its streams.
struct Streams {
    int status = -1;
    std::string out, err;
};

/// Runs `argv` to its end in `dir` (when given) and keeps its standard
/// output and standard error apart.
inline Streams runApart(const std::vector<std::string>& argv, const std::string& dir = "",
                        const std::vector<std::string>& env = {}) {
    TempDir logs;
    Streams s;
    const pid_t pid = startProgram(argv, env, dir, logs.file("out"), logs.file("err"));
    if (pid > 0) s.status = waitFor(pid);
    s.out = readFile(logs.file("out"));
    s.err = readFile(logs.file("err"));
    return s;
}

/// The wobble program under test, run with `args`.
inline Finished runWobble(const std::vector<std::string>& args, const std::string& dir = "") {
    std::vector<std::string> argv = {WOBBLE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return runToEnd(argv, {}, dir);
}

/// A program running in the background for the length of a test, ended
/// (by its own pid) when the object goes.
class Background {
public:
    Background() = default;
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    ~Background() { stop(); }
    void start(pid_t pid) { pid_ = pid; }
    bool running() const { return pid_ > 0; }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitFor(pid_);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};
