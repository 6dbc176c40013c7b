#pragma once

#include <functional>

// Runs the program's body (the service wrapper's exec). An exception that
// escapes it is logged ("Caugth exception: " and its text) and ends the
// program with a non-zero code, so that systemd and scripts see a failure.
int runGuarded(const std::function<int()> &p_fnBody);

// The service keeps the VPN password for a reconnect without credentials:
// no other process of its uid may read its memory (/proc/<pid>/mem,
// environ, ptrace; root needs CAP_SYS_PTRACE), and it writes no core file.
// Called first thing in main.
void keepMemoryPrivate();

// The exit code after an escaped exception.
inline constexpr int kExitAfterException = 1;
