#pragma once

#include <string>
#include <vector>

/// Runs PROGRAM with arguments `argv` (argv[0] is looked up in PATH) and
/// waits for it; no shell is involved. Its standard output and error go to
/// `logFile` when given. Returns true for exit status 0; otherwise says what
/// happened in `error`.
bool runProgram(const std::vector<std::string>& argv, const std::string& logFile, std::string& error);
