#pragma once

// What goes wrong in the module, as the C++ side says it; Module.cpp turns
// each into the Python exception a caller expects. Every message is the one
// line the command-line tool says for the same fault.

#include <stdexcept>
#include <string>

namespace wobbleton {

/// Bad input: a broken mesh, an array of the wrong shape or kind, a number
/// that is not finite, a name no table knows. Python sees a ValueError.
struct InputError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

/// A file that cannot be read or written. Python sees an OSError.
struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// The body's numbers are no longer finite after a step. Python sees a
/// FloatingPointError.
struct NonFiniteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace wobbleton
