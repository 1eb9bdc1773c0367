#include "StopSignals.h"

#include <csignal>
#include <initializer_list>

namespace
{

constexpr int SignalExitBase = 128;

volatile std::sig_atomic_t caught = 0;

extern "C" void NoteStopSignal(int signal)
{
    if (caught == 0) caught = signal;
}

} // namespace

void InstallStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = NoteStopSignal;
    sigemptyset(&action.sa_mask);
    // No restarting: a write to standard output that blocks (a terminal
    // stopped with Ctrl-S, a reader of the pipe that has stopped reading) must
    // come back when a stop signal arrives. Every wait of the link takes EINTR
    // in its stride.
    action.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

int StopSignal()
{
    return caught;
}

int StopExitCode()
{
    return SignalExitBase + (caught != 0 ? caught : SIGINT);
}
