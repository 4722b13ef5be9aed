#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

/// Runs PROGRAM with arguments `argv` (argv[0] is looked up in PATH) and
/// waits for it; no shell is involved. Its standard output and error go to
/// `logFile` when given. Returns true for exit status 0; otherwise says what
/// happened in `error`.
bool runProgram(const std::vector<std::string>& argv, const std::string& logFile, std::string& error);

/// What a child program wrote to its log, as part of a one-line message:
/// its lines joined by " | ", control characters escaped, cut short.
std::string childSaid(const std::string& logText);

/// A program running beside ours, started without a shell, its standard
/// output and error in a log file (or, with `pipeInput`, reading what we
/// write to input()). Ended (and waited for) when this goes, if still running.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// Starts `argv` (argv[0] looked up in PATH); false with why in `error`.
    bool start(const std::vector<std::string>& argv, const std::string& logFile, bool pipeInput, std::string& error);
    /// The write end of its standard input (with `pipeInput`), or -1.
    int input() const { return input_; }
    /// Closes its standard input: it sees the end of its input.
    void closeInput();
    /// Whether it has ended (without waiting); `ok` then says whether with status 0.
    bool ended(bool& ok);
    /// Waits for it to end; true for exit status 0, else why in `error`.
    bool wait(std::string& error);
    /// Ends it now (SIGTERM) and waits for it.
    void stop();
    bool running() const { return pid_ > 0; }

private:
    bool finished(int status, std::string* error);
    pid_t pid_ = -1;
    int input_ = -1;
    std::string name_;
};
