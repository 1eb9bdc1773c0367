// How a command ended, as main takes it: the exit code, and whether that
// code already answers for a stop signal; and the program's exit code made
// from it and the stop signal that came.
#pragma once

#include "CliHelp.h"

struct CommandEnd {
    int exitCode = 0;
    // The command looked for a stop signal once it had nothing left to stop
    // and told the code it ends with (survey's and report's JSON summary
    // carries it): a signal that comes after that changes nothing.
    bool stopAccounted = false;

    explicit CommandEnd(int code) : exitCode(code) {}
    // The code the command told, final.
    static CommandEnd told(int code)
    {
        CommandEnd end(code);
        end.stopAccounted = true;
        return end;
    }
};

// The program's exit code: the command's, or, where a stop signal came
// (stopSignal, 0 for none) that the command did not account for and it ended
// with nothing worse than a reader not found, 128 + the signal. Ctrl-C is
// the normal end of a card run (read-cards, enroll).
int ProgramExitCode(Command command, const CommandEnd& end, int stopSignal);
