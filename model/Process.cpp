/*
 * Starts external programs with posix_spawnp and reaps them. ChildProcess keeps one child's pid,
 * the write end of an optional pipe to its standard input, and its name. After start, the caller
 * may poll ended, or call wait, which first closes the input so the child sees end of file. stop
 * sends SIGTERM and waits, and the destructor calls stop so a started child is reaped. runProgram
 * is the blocking form; childSaid folds a child's log into one short line for messages.
 */
#include "model/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/Printable.h"

extern char** environ;

bool runProgram(const std::vector<std::string>& argv, const std::string& logFile, std::string& error) {
    ChildProcess child;
    if (!child.start(argv, logFile, false, error)) return false;
    if (child.wait(error)) return true;
    if (!logFile.empty()) error += " (its messages are in " + logFile + ")";
    return false;
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& logFile, bool pipeInput,
                         std::string& error) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipeEnds[2] = {-1, -1};
    if (pipeInput) {
        if (pipe(pipeEnds) != 0) {
            error = "cannot make a pipe for " + argv[0] + ": " + std::strerror(errno);
            return false;
        }
        // Writing to a child that has ended gives an error, not SIGPIPE.
        signal(SIGPIPE, SIG_IGN);
        // Close-on-exec keeps the write end out of this child and any later ones, so the child
        // reaches end of file as soon as this process closes its end.
        fcntl(pipeEnds[1], F_SETFD, FD_CLOEXEC);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipeInput) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
        // After the copy to stdin, the child closes its original read descriptor so that stdin is
        // the only one left.
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (!logFile.empty()) {
        // Standard output is opened on the log, and standard error is then made a copy of it, so
        // both streams land in the one file.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    // The child takes Ctrl+C as usual, whatever this process leaves to its watcher.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent never reads the pipe: its read end is closed whether or not the spawn worked.
    if (pipeInput) close(pipeEnds[0]);
    if (rc != 0) {
        if (pipeInput) close(pipeEnds[1]);
        error = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    pid_ = pid;
    input_ = pipeInput ? pipeEnds[1] : -1;
    name_ = argv[0];
    return true;
}

void ChildProcess::closeInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

// Only a normal exit with status 0 counts as success; exit 2 gives "NAME failed with exit status
// 2". pid_ is cleared first, so a later stop or wait does nothing.
bool ChildProcess::finished(int status, std::string* error) {
    pid_ = -1;
    closeInput();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (error) {
        if (WIFEXITED(status))
            *error = name_ + " failed with exit status " + std::to_string(WEXITSTATUS(status));
        else
            *error = name_ + " was ended by signal " + std::to_string(WTERMSIG(status));
    }
    return false;
}

bool ChildProcess::ended(bool& ok) {
    if (pid_ <= 0) return true;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == 0) return false;
    // When waitpid fails (-1), ok is false and pid_ is dropped so the child is not polled again.
    ok = done == pid_ && finished(status, nullptr);
    if (done != pid_) pid_ = -1;
    return true;
}

bool ChildProcess::wait(std::string& error) {
    closeInput();
    if (pid_ <= 0) return true;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            error = "waiting for " + name_ + " failed: " + std::strerror(errno);
            pid_ = -1;
            return false;
        }
    }
    return finished(status, &error);
}

void ChildProcess::stop() {
    if (pid_ <= 0) {
        closeInput();
        return;
    }
    kill(pid_, SIGTERM);
    std::string ignored;
    wait(ignored);
}

std::string childSaid(const std::string& logText) {
    // Enough for gnuplot's or ffmpeg's reason, not a page of it.
    constexpr std::size_t kShownCharacters = 400;
    std::string joined;
    std::size_t at = 0;
    // Blank lines are dropped and a trailing carriage return is cut, so "a\r\n \nb" becomes "a |
    // b".
    while (at < logText.size()) {
        std::size_t end = logText.find('\n', at);
        if (end == std::string::npos) end = logText.size();
        std::string line = logText.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) joined += (joined.empty() ? "" : " | ") + line;
        at = end + 1;
    }
    return printableCut(joined, kShownCharacters);
}
