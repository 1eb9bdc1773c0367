// What a provisioning worker has to tell as values, and their words: a
// reader's note (the log's, always English; the terminal's, in the
// language asked for) and why a worker ended. The machine and the worker
// say what happened; the words are made where it is told.
#pragma once

#include "Language.h"
#include "PortTrouble.h"

#include <QString>

#include <optional>

// A note of a reader's outcome: a ProvisionTextId and what fills it.
struct ProvisionNote {
    int id = -1; // a ProvisionTextId; -1: no note
    QString a1;
    QString a2;
};
// The note in that language; empty for none.
QString ProvisionNoteText(const ProvisionNote& note, Language language);

// Why a worker stopped before the run ended.
enum class WorkerEnd {
    None,
    Stopped,      // Ctrl-C, --count reached, or the log failed
    IdsUsedUp,    // the pool has no ID left
    Swapped,      // another reader answered mid-way
    PortUnusable, // the port did not open at the start
    PortGone,     // the port vanished while in use
};

// What a worker's end is told with.
struct WorkerEndDetail {
    QString port;
    QString otherSerial; // Swapped: the serial that answered in the middle
    QString serial;      // Swapped: the reader's under way
    QString idRanges;    // IdsUsedUp: --ids as given
    std::optional<PortTrouble> trouble; // PortGone, PortUnusable
};
// "COM3: no ID left of 1-10: this port is done", "COM6: the port is gone:
// ...", in that language; empty for None and Stopped.
QString WorkerEndText(WorkerEnd end, const WorkerEndDetail& detail, Language language);
