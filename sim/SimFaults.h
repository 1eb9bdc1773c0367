// The simulated reader's misbehaviours: their kinds and names, the parser of
// their command-line form, and what they make of a reply on its way out.
#pragma once

#include "SimReader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

enum class SimFaultKind {
    NoAnswer,
    BadChecksum,
    LowerChecksum,
    ShortReply,
    LongReply,
    LateReply,
    LeadingNoise,
    EndlessStream,
    ZeroByte,
    SplitReply,
    Unplug,
    SilentAfterId,
    SilentAfterLine,
    Echo,
    PartialEcho,
    SlowEcho,
    PlainAck,
    KeepsSetting,
};

struct SimFaultInfo {
    SimFaultKind kind;
    const char* name;
    int defaultArg;
    const char* help; // ARG stands for the argument
};

// The fault of that name, or nullptr for a name that is none.
const SimFaultInfo* FindSimFault(const QString& name);
QStringList SimFaultNames();
// One line per fault: name, what it does, the argument's default.
QString SimFaultHelp();
// NAME[:ARG][@COMMAND][*TIMES]
bool ParseSimFault(const QString& text, SimFault* fault, QString* error);

// A fault in force: its settings, its kind, and the frames it has counted.
struct ActiveSimFault {
    SimFault fault;
    SimFaultKind kind = SimFaultKind::NoAnswer;
    bool known = false; // a name FindSimFault knows; an unknown one does nothing
    int seen = 0;       // frames counted, for Unplug

    explicit ActiveSimFault(const SimFault& f);
    // Its argument, or the kind's default when it was given none.
    int arg() const;
    bool appliesTo(const QByteArray& text) const
    {
        return known && text.startsWith(fault.onlyCommand);
    }
};

// Counts a frame with a good checksum against the unplug faults; true when one
// of them says the port goes away now, before the frame is answered.
bool UnplugDue(std::vector<ActiveSimFault>& faults, const QByteArray& text);
// Frames left unanswered once the answer to this command has gone out
// (lineChanged: the command changed the line setting): 0 none, SilentForGood
// every frame from then on.
constexpr int SilentForGood = -1;
int SilenceDue(const std::vector<ActiveSimFault>& faults, const QByteArray& text,
                bool lineChanged);

// What the line brings back of a frame the tool sent, before the reader's
// answer: the receiver of an RS485 transceiver left on while sending hears
// the frame itself. Not the reader's doing, so it comes for every frame, good
// or bad, answered or not.
struct SimEcho {
    QByteArray bytes; // empty: no echo
    int charMs = 0;   // the pause before each byte; 0: all at once
};
// The echo the faults in force give this frame; every echo fault that applies
// counts one of its times.
SimEcho EchoOf(std::vector<ActiveSimFault>& faults, const QByteArray& text,
               const QByteArray& frame);
// True when a fault says the reader acknowledges this setting command but
// keeps the value it had.
bool SettingIgnored(const std::vector<ActiveSimFault>& faults, const QByteArray& text);

// One piece of a reply on its way out: wait, then write.
struct ReplyPiece {
    int delayMs = 0;
    QByteArray bytes;
};

// What the faults in force make of the reply to a command: the reply frame in
// one or more pieces, nothing at all, or an endless stream instead. Every fault
// that applies counts one of its times.
struct ShapedReply {
    std::vector<ReplyPiece> pieces; // empty with endless false: the reply is held back
    bool endless = false;
    int streamLimitMs = 0;
};
ShapedReply ShapeReply(std::vector<ActiveSimFault>& faults, const QByteArray& text,
                       QByteArray payload);
