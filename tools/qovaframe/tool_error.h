// How the tool fails: one line on standard error and a status.
#pragma once

#include <stdexcept>
#include <string>

namespace qovaframe {

/// Exit status for bad input: an argument, a file, a request the library
/// refuses, an output that cannot be written.
inline constexpr int kBadInput = 2;
/// Exit status of a demo whose checks did not all pass.
inline constexpr int kCheckFailed = 1;

/// Bad input, reported as one line naming the problem; main() prints it
/// and exits with kBadInput.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace qovaframe
