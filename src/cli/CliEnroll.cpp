#include "CliCommands.h"
#include "ExitCodes.h"

int RunEnroll(const CliRequest&, CliOutput&)
{
    return ExitBadUsage;
}
