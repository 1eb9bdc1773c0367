#include "ParentConsole.h"

#include <cstdio>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace
{

// Where the standard handle already goes to a file or a pipe, it stays.
bool Redirected(DWORD which)
{
    const HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    const DWORD type = GetFileType(h);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

void PointAtConsole(DWORD which, FILE* stream)
{
    if (!std::freopen("CONOUT$", "w", stream)) return;
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return;
    SetStdHandle(which, console);
    // The progress line of --ports is redrawn with terminal sequences, which
    // a console takes only once asked to (Windows 10 and later).
    DWORD mode = 0;
    if (GetConsoleMode(console, &mode))
        SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

} // namespace

void UseParentConsole()
{
    const bool outRedirected = Redirected(STD_OUTPUT_HANDLE);
    const bool errRedirected = Redirected(STD_ERROR_HANDLE);
    if (outRedirected && errRedirected) return;
    // Started from the Start menu or Explorer: no console to attach to.
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!outRedirected) PointAtConsole(STD_OUTPUT_HANDLE, stdout);
    if (!errRedirected) PointAtConsole(STD_ERROR_HANDLE, stderr);
}
