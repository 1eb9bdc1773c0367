// The subcommands of nxr300, each a thin layer over the reader core: it picks
// the port and line setting, runs the operation and tells the outcome.
#pragma once

#include "CliCommandEnd.h"
#include "CliOutput.h"
#include "ReaderValues.h"
#include "Rs485.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

enum class CardFormat { Text, Csv, Json };

// Unanswered polls in a row that end a card run as "reader-lost": three ride
// out a missed or garbled reply and still notice an unplugged reader within
// about a second (each unanswered poll takes its 80 ms pause and the reply
// window of some 120 ms and more).
constexpr int DefaultLostAfterPolls = 3;

// What the command line asked for, already checked.
struct CliRequest {
    std::optional<reader::ReaderPort> port; // --port
    std::optional<int> lineIndex;           // --line
    bool allSpeeds = false;                 // scan --all-speeds
    bool noSave = false;                    // scan --no-save
    int count = 0;                          // read-cards --count; 0: no limit
    double timeoutSeconds = 0;              // read-cards --timeout; 0: none
    CardFormat format = CardFormat::Text;
    bool showTime = false;                      // read-cards --time
    bool probe = false;                         // ports --probe
    bool names = false;                         // ports --names
    int lostAfterPolls = DefaultLostAfterPolls; // read-cards --lost-after

    // provision: lineIndex is the line setting to leave each reader at.
    QList<reader::ReaderPort> ports;             // every --port, in order
    bool allPorts = false;                       // --all-ports
    QList<reader::ReaderId> ids;                 // --ids, in the order given
    QString planPath;                            // --plan
    QString logPath;                             // --log; empty: the default log
    bool allowSocketLine = false; // --allow-socket-line: --line through socket:// too
    std::optional<reader::OutputMode> targetMode; // --mode

    // --rs485: the kernel's RS485 mode for the port(s) this run opens;
    // --keep-rs485: stored for the --port as well, once the command succeeded.
    std::optional<Rs485Request> rs485;
    bool keepRs485 = false;

    // survey, report, enroll (CliBuildingArgs.cpp)
    QString sitePath;    // --site
    QStringList logPaths; // every --log, in order
    int jobs = 0;        // --jobs; 0: the default
    QString csvPath;     // --csv
    QString htmlPath;    // --html
    QString outPath;     // enroll --out
    bool repeat = false; // enroll --repeat
};

// probe: open each port that looks free, to make sure; names: only the COM
// names of the map, one a line, with nothing looked at (for shell completion).
int RunPorts(CliOutput& out, bool probe, bool names);
int RunScan(const CliRequest& request, CliOutput& out);
int RunInfo(const CliRequest& request, CliOutput& out);
int RunSetId(const CliRequest& request, const reader::ReaderId& readerId, CliOutput& out);
int RunSetLine(const CliRequest& request, int lineIndex, CliOutput& out);
int RunSetMode(const CliRequest& request, const reader::OutputMode& mode, CliOutput& out);
int RunFactory(const CliRequest& request, CliOutput& out);
int RunReadCards(const CliRequest& request, CliOutput& out);
int RunProvision(const CliRequest& request, CliOutput& out);
// survey and report tell the exit code in their summary, a stop signal
// accounted for: the code is final.
CommandEnd RunSurvey(const CliRequest& request, CliOutput& out);
CommandEnd RunReport(const CliRequest& request, CliOutput& out);
int RunEnroll(const CliRequest& request, CliOutput& out);
