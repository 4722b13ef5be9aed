#pragma once

// Python's inspect.signature reads a builtin's parameters from a text
// signature at the head of its C-level docstring, which pybind11 does not
// write. These give every function, method and constructor of the module
// one, made from the names and defaults its binding declares.

#include <pybind11/pybind11.h>

namespace wobbleton {

/// Gives each function of `module` and each method of its classes a text
/// signature ("name(a, b=1)\n--\n\n" before its docstring, which __doc__
/// still shows as it was), and each class its constructor's. Called once,
/// after everything is bound.
void addTextSignatures(pybind11::module_& module);

/// pybind11 takes a method named __setstate__ for a constructor, and skips a
/// constructor called on an object already made (it returns None unread).
/// This makes class `cls`'s method `name` an ordinary method again, which is
/// then itself in charge of giving a new object its value.
void makeOrdinaryMethod(pybind11::handle cls, const char* name);

}  // namespace wobbleton
