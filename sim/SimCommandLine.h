// nxr300-sim's command line: the parser with its options, and what a parsed
// command line asks for as a plain value, so that a test reads it in-process.
#pragma once

#include "SimFleet.h"
#include "SimReader.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// What the program was asked to do.
struct SimRequest {
    enum class Action {
        Run,  // start the reader with options
        Help, // print text and end
        Error // print text as a usage error and end
    };
    Action action = Action::Run;
    SimOptions options;        // Run; portsDir empty: the tool's own ports folder
    bool useQemuTrace = false; // Run: take the line from QEMU's log qemuTrace
    QString qemuTrace;
    // Run with useFleet: the readers queued on their ports (--readers, or the
    // one reader of options where --state or the queue's times are given).
    bool useFleet = false;
    SimFleetOptions fleet;
    QString text; // Help: the help; Error: what is wrong
};

// The parser and its options, built once.
class SimCommandLine
{
  public:
    SimCommandLine();
    // Parses arguments (the program's name first) and reads the request.
    SimRequest read(const QStringList& arguments);

  private:
    SimRequest request() const;
    // Adds the readers file and the queue's times to a request for one reader.
    SimRequest fleetRequest(SimRequest r) const;
    // The option's value as a decimal number into out; true when it is absent.
    bool readNumber(const QCommandLineOption& option, int* out) const;

    QCommandLineParser parser;
    const QCommandLineOption helpOption;
    const QCommandLineOption portsOption;
    const QCommandLineOption comOption;
    const QCommandLineOption lineOption;
    const QCommandLineOption idOption;
    const QCommandLineOption serialOption;
    const QCommandLineOption versionOption;
    const QCommandLineOption modeOption;
    const QCommandLineOption cardOption;
    const QCommandLineOption cardEveryOption;
    const QCommandLineOption emptyOption;
    const QCommandLineOption faultOption;
    const QCommandLineOption qemuTraceOption;
    const QCommandLineOption readersOption;
    const QCommandLineOption idleOption;
    const QCommandLineOption gapOption;
    const QCommandLineOption stateOption;
};
