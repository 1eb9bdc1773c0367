// The exit codes scripts rely on; --help and the manual page list them.
#pragma once

constexpr int ExitDone = 0;
constexpr int ExitNoReader = 1;     // reader not found, or it did not answer
constexpr int ExitBadUsage = 2;     // a wrong argument, option or value
constexpr int ExitPortUnusable = 3; // missing, no permission, held
// Interrupted: 128 + the signal (StopExitCode()), 130 for Ctrl-C.
constexpr int ExitSignalBase = 128;
constexpr int ExitInterrupted = ExitSignalBase + 2; // SIGINT; Ctrl-C on Windows too
