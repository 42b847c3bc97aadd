// How the tool fails: one line on standard error and a status.
#pragma once

#include <stdexcept>
#include <string>

namespace qovaframe {

/// Exit status for bad input: an argument, a file, a request the library
/// refuses, an output that cannot be created, a demo too large for the
/// machine's memory.
inline constexpr int kBadInput = 2;
/// Exit status of a demo whose checks did not all pass.
inline constexpr int kCheckFailed = 1;
/// Exit status when an output could not be written in full (a full disk,
/// an I/O error, a closed pipe reported as an error).
inline constexpr int kWriteFailed = 1;

/// Bad input, reported as one line naming the problem; main() prints it
/// and exits with kBadInput.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

/// Bytes that did not reach their file; main() exits with kWriteFailed.
class WriteError : public ToolError {
public:
    explicit WriteError(const std::string& message) : ToolError(message) {}
};

}  // namespace qovaframe
