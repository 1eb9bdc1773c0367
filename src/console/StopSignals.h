// The signals that ask the command line to stop: Ctrl-C (SIGINT), SIGTERM and
// SIGHUP. The handler only notes the signal; the operation under way sees it
// between two exchanges, ends, and the port is closed with its line settings
// put back. A closed standard output never kills the program (SIGPIPE is
// ignored): writing then fails, and that too ends the operation; a write that
// blocks is given up when a stop signal comes.
#pragma once

void InstallStopSignals();
// The first stop signal that came, or 0.
int StopSignal();
// The exit code of a program stopped by that signal: 128 + its number.
int StopExitCode();
