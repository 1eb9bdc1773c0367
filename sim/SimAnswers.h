// What the simulated reader answers: a pure function from the reader's state
// and a command text to the reply's payload and the state after it. No pty,
// no thread and no clock: the tests drive it from a table of commands.
#pragma once

#include <QByteArray>

#include <deque>

struct SimReaderState {
    int line = 0; // line-setting index 0..11
    int id = 0;   // reader ID 0..99
    QByteArray serial;
    QByteArray version;
    QByteArray mode;              // output mode, Wiegand format, RS485 format: three digits
    std::deque<QByteArray> cards; // cards held to the reader, the next one first
};

struct SimAnswer {
    bool answered = false; // false: the reader keeps quiet, and its state stays
    QByteArray payload;    // the reply frame's payload
    SimReaderState next;   // the state once the reply has gone out
    bool lineChanged = false;
};

// The reader's answer to a command text that came in a frame with a good
// checksum, at the line speed the reader listens at.
SimAnswer AnswerCommand(const SimReaderState& state, const QByteArray& text);

// Three digits that name an output mode, a Wiegand format and an RS485 format.
bool IsModeDigits(const QByteArray& mode);
