// The console's stop events on Windows, told in the signal numbers of the
// other systems so that every command ends alike: Ctrl-C and Ctrl-Break are
// SIGINT (exit 130; read-cards and provision end normally), a closed console
// window is SIGHUP (129), and the end of the session or of the system SIGTERM
// (143). Windows has no SIGPIPE: a closed standard output makes the write fail
// (EINVAL or EPIPE), and that ends the operation as on the other systems.
#include "StopSignals.h"

#include <atomic>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace
{

constexpr int SignalExitBase = 128;
constexpr int InterruptSignal = 2;
constexpr int HangUpSignal = 1;
constexpr int TerminateSignal = 15;
// After a close, log-off or shutdown event the system ends the process as
// soon as the handler returns, and at the latest after 5 s: the handler keeps
// it that long, so that the operation under way ends and the port's settings
// are put back. The program's own end ends the wait.
constexpr DWORD ClosingGraceMs = 4500;

std::atomic<int> caught{0};

int SignalOfEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return InterruptSignal;
    case CTRL_CLOSE_EVENT:
        return HangUpSignal;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        return TerminateSignal;
    default:
        return 0;
    }
}

BOOL WINAPI NoteStopEvent(DWORD event)
{
    const int signal = SignalOfEvent(event);
    if (signal == 0) return FALSE;
    int none = 0;
    caught.compare_exchange_strong(none, signal);
    if (signal != InterruptSignal) Sleep(ClosingGraceMs);
    return TRUE;
}

} // namespace

void InstallStopSignals()
{
    // A process started with Ctrl-C ignored (start /b, some CI runners)
    // inherits that; the command line wants it back.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(NoteStopEvent, TRUE);
}

int StopSignal()
{
    return caught.load();
}

int StopExitCode()
{
    const int signal = caught.load();
    return SignalExitBase + (signal != 0 ? signal : InterruptSignal);
}
