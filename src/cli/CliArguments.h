// nxr300's command line read into a plain request: the parser with every
// option, and the reading that turns the arguments into what to do, or into
// the usage error to tell. Nothing here touches a port or writes anything.
#pragma once

#include "CliBuildingOptions.h"
#include "CliCommands.h"
#include "CliHelp.h"
#include "Language.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

// The parser and its options; the help texts list the options in this order.
// The commands are those of the table it is made with (the program's own:
// Commands(), CliCommandTable.h).
class CliParser
{
  public:
    explicit CliParser(const CommandTable& commands);

    const CommandTable& commands;
    const QString description;
    const QCommandLineOption helpOption;
    const QCommandLineOption versionOption;
    const QCommandLineOption portOption;
    const QCommandLineOption lineOption;
    const QCommandLineOption jsonOption;
    const QCommandLineOption quietOption;
    const QCommandLineOption traceOption;
    const QCommandLineOption allSpeedsOption;
    const QCommandLineOption noSaveOption;
    const QCommandLineOption countOption;
    const QCommandLineOption timeoutOption;
    const QCommandLineOption formatOption;
    const QCommandLineOption timeOption;
    const QCommandLineOption lostAfterOption;
    const QCommandLineOption probeOption;
    const QCommandLineOption namesOption;
    const QCommandLineOption idsOption;
    const QCommandLineOption planOption;
    const QCommandLineOption modeOption;
    const QCommandLineOption logOption;
    const QCommandLineOption allPortsOption;
    const QCommandLineOption allowSocketLineOption;
    const QCommandLineOption rs485Option;
    const QCommandLineOption keepRs485Option;
    const BuildingOptions building;

    QList<QCommandLineOption> options() const;
    QCommandLineParser parser;
};

// What the arguments ask for, every value checked.
struct CliInvocation {
    enum class Action { Help, Version, Run };
    Action action = Action::Run;
    // Run: the command; Help: the command whose help, or none for the program's.
    const CommandInfo* command = nullptr;
    CliRequest request;
    std::optional<reader::ReaderId> readerId; // set-id's argument
    std::optional<int> lineIndex;             // set-line's argument
    std::optional<reader::OutputMode> mode;   // set-mode's argument
    bool json = false;                        // --json, or read-cards --format json
    bool quiet = false;
    bool trace = false;
};

// Arguments that do not make a request: what is wrong, as "nxr300: message
// (see nxr300 --help)" tells it, and the exit code.
struct CliUsageError {
    QString message;
    int exitCode = 0;
};

// The readers of set-id's, set-line's and set-mode's argument (a command
// table's readArgument).
std::optional<CliUsageError> ReadReaderIdArgument(const QString& argument,
                                                  CliInvocation& invocation, Language language);
std::optional<CliUsageError> ReadLineArgument(const QString& argument, CliInvocation& invocation,
                                              Language language);
std::optional<CliUsageError> ReadModeArgument(const QString& argument, CliInvocation& invocation,
                                              Language language);

// arguments as QCoreApplication::arguments() gives them, the program first;
// the messages in that language.
std::variant<CliInvocation, CliUsageError>
ReadRequest(CliParser& parser, const QStringList& arguments, Language language);
