// nxr300's command table: one entry per command with its name, argument,
// the options it takes, its handler and its help. The parser, the help
// pages, the "not here" check and main's dispatch all read it; the shell
// completion is checked against it (tests/cli/completion.sh).
#pragma once

#include "CliHelp.h"

const CommandTable& Commands();
