#pragma once

#include <functional>

// Runs the program's body (the service wrapper's exec). An exception that
// escapes it is logged ("Caugth exception: " and its text) and ends the
// program with a non-zero code, so that systemd and scripts see a failure.
int runGuarded(const std::function<int()> &p_fnBody);

// The exit code after an escaped exception.
inline constexpr int kExitAfterException = 1;
