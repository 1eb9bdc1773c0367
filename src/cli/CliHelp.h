// What nxr300 tells about itself: the shape of its command table (one entry
// per command: its name, argument, options, handler and help), the help of
// the whole program and of each command, and the command meant by a
// mistyped one. The table itself is the program's (CliCommandTable.h).
#pragma once

#include "Language.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

enum class Command { Ports, Scan, Info, SetId, SetLine, SetMode, Factory, ReadCards, Provision, Survey, Report,
                     Enroll };

struct CliInvocation;
struct CliUsageError;
struct CommandEnd;
class CliOutput;
class CliParser;

// An option a command takes, by the parser's first name of it, and what it
// does for that command; nullptr: the parser's own text, which fits every
// command that takes it.
struct CommandOption {
    const char* name;
    const char* text;
};

struct CommandInfo {
    const char* name;
    Command command;
    const char* argumentName; // nullptr: takes none
    // Reads the argument into the invocation, or tells what is wrong with
    // it; nullptr: the argument needs no reading.
    std::optional<CliUsageError> (*readArgument)(const QString& argument, CliInvocation& invocation,
                                                 Language language);
    // The options it takes besides --help and --version, in the order its
    // help lists them; an option not here is refused.
    std::vector<CommandOption> options;
    // Runs the command the invocation asks for; its exit code (CliCommandEnd.h).
    CommandEnd (*run)(const CliInvocation& invocation, CliOutput& out);
    const char* summary; // one line, for the program's help
    const char* text;    // what it does, for its own help
    const char* example; // one or more lines of shell

    // Whether it takes the option of that name (--help and --version not counted).
    bool takes(const QString& option) const;
};

using CommandTable = std::vector<CommandInfo>;

// The command of that name, or nullptr.
const CommandInfo* FindCommand(const CommandTable& commands, const QString& name);
// The command a mistyped name most likely meant ("sca": "scan"), or an
// empty text when none is close.
QString NearestCommand(const CommandTable& commands, const QString& name);
// The one of names that a mistyped name most likely meant: the only one it
// begins, or the only one within two edits; empty when none is, or two are.
QString NearestName(const QString& name, const QStringList& names);

// nxr300 --help: usage, every command, every option, exit codes.
QString ProgramHelp(const CliParser& parser);
// nxr300 help COMMAND, nxr300 COMMAND --help: its usage, what it does, the
// options it takes with what each does for it, an example.
QString CommandHelp(const CommandInfo& command, const CliParser& parser);
