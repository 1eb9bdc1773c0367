// nxr300 survey as values: which port to read and what its reader should be,
// what was read there, and the verdict. The words (text, JSON, CSV, HTML)
// are made from these at the edge, in the user's language; nothing here
// knows a terminal or a file.
#pragma once

#include "Comm.h"
#include "PortTrouble.h"
#include "ReaderCore.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace survey
{

// What a reader at a place should be; -1 (mode.mode -1, serial empty) where
// nothing is known.
struct Expectation {
    QByteArray serial;
    int id = -1;
    reader::OutputMode mode;
    int lineIndex = -1;

    bool hasMode() const { return mode.mode >= 0; }
    bool isEmpty() const { return serial.isEmpty() && id < 0 && !hasMode() && lineIndex < 0; }
};

// One port to read: where it is, and what the site file says of its reader.
struct SurveyTarget {
    QString place; // the site file's name or location; empty without one
    reader::ReaderPort port;
    Expectation site; // the site file's columns
    int siteLine = 0; // the line of the site file, 0 without one
};

// What one port gave: whether it opened, whether a reader answered "A00B",
// and what the information read brought.
struct Reading {
    bool opened = false;
    PortOpenResult openResult; // the last opening's, when it failed
    bool answered = false;
    QByteArray serial;
    reader::ReaderId id; // as received
    int lineIndex = -1;  // the line setting it answered at
    bool versionRead = false;
    QByteArray version;
    bool modeRead = false;
    reader::OutputMode mode;
    bool stopped = false; // a stop came before the port was read through
};

enum class Status {
    AsExpected,   // everything that was expected is so
    Answered,     // a reader answered; nothing was expected of it
    Differs,      // ID, mode or line not as expected (differences says which)
    Swapped,      // another reader at this place: its serial is not the one expected
    Unknown,      // no log knows this reader, and nothing else was expected
    NotAnswering, // the port opened, no reader answered
    PortUnusable, // the port could not be used (reason below)
    NotRead,      // stopped before the port was read
};
// "as-expected", "answered", ... : the word JSON and CSV give it.
QString StatusName(Status status);
// Whether the status lets a survey end with exit code 0.
bool StatusIsGood(Status status);

// What differs, as bits.
enum Difference { IdDiffers = 1, ModeDiffers = 2, LineDiffers = 4 };
// "id", "mode", "line", in this order.
QStringList DifferenceNames(int differences);

// One reader's row of the survey.
struct SurveyEntry {
    SurveyTarget target;
    Reading seen;
    Expectation expected; // the site file's, and the log's for the serial seen
    bool expectedFromLog = false;
    Status status = Status::NotRead;
    int differences = 0;
    // PortUnusable: why, as the diagnosis looked at it right after the
    // failed opening; its words are made where they are told.
    PortTrouble trouble;
};

// The totals of a survey, by status.
struct SurveyTotals {
    int readers = 0;
    int counts[int(Status::NotRead) + 1] = {};
    int of(Status s) const { return counts[int(s)]; }
};
SurveyTotals TotalsOf(const QList<SurveyEntry>& entries);

// The exit code's rule: 0 when every reader is as expected (or answered with
// nothing expected of it), 3 when no port could be used, 1 otherwise.
int SurveyExitCode(const QList<SurveyEntry>& entries);

} // namespace survey
