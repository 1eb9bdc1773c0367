// What nxr300 tells about itself: the commands it knows, the help of the
// whole program and of each command, and the command meant by a mistyped one.
#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

enum class Command { Ports, Scan, Info, SetId, SetLine, SetMode, Factory, ReadCards, Provision, Survey, Report,
                     Enroll };

struct CommandInfo {
    const char* name;
    Command command;
    const char* argumentName; // nullptr: takes none
    const char* text;         // what it does, for its help
    const char* example;      // one or more lines of shell
};

// The command of that name, or nullptr.
const CommandInfo* FindCommand(const QString& name);
// The command a mistyped name most likely meant ("sca": "scan"), or an
// empty text when none is close.
QString NearestCommand(const QString& name);
// The one of names that a mistyped name most likely meant: the only one it
// begins, or the only one within two edits; empty when none is, or two are.
QString NearestName(const QString& name, const QStringList& names);

// nxr300 --help: usage, every command, every option, exit codes.
QString ProgramHelp(const QString& description, const QList<QCommandLineOption>& options);
// nxr300 help COMMAND, nxr300 COMMAND --help: its usage, what it does, the
// options it takes, an example.
QString CommandHelp(const CommandInfo& command, const QList<QCommandLineOption>& options);
