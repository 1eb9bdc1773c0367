#include "CliCommandEnd.h"

#include "ExitCodes.h"

#include <csignal>

int ProgramExitCode(Command command, const CommandEnd& end, int stopSignal)
{
    if (end.stopAccounted || stopSignal == 0) return end.exitCode;
    // A stop signal that came when the command had nothing left to stop (the
    // port list, the last reply already in, the last exchange under way) still
    // ends the program as the signal says: the one who sent it learns that it
    // arrived. A port that could not be used keeps its own code: nothing was
    // under way to stop. Provisioning ends at Ctrl-C with its summary, and
    // with 130 as every command but the card runs.
    const bool normalCardRunEnd =
        (command == Command::ReadCards || command == Command::Enroll) && stopSignal == SIGINT;
    const bool stoppable = end.exitCode == ExitDone || end.exitCode == ExitNoReader;
    return stoppable && !normalCardRunEnd ? ExitSignalBase + stopSignal : end.exitCode;
}
