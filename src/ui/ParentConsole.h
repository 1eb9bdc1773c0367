// Windows: nxr300-config is a windowed program, and Windows gives a windowed
// program started from a console (cmd, PowerShell) no console of its own, so
// what its printing options write would go nowhere. Elsewhere a program
// writes where it was started, and this does nothing.
#pragma once

#ifdef _WIN32
// Attaches to the console of the program that started this one, when it has
// one, and points standard output and standard error at it, each only where
// it does not already go to a file or a pipe (a redirection stays as given).
void UseParentConsole();
#else
inline void UseParentConsole() {}
#endif
