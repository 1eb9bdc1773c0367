// nxr300 enroll as values: the cards file (appended and on disk line by
// line, as the provisioning log is), the common 26-bit view of a card's
// number, and which card held is new, still the same holding, or held again.
#pragma once

#include "ReaderCore.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

// The common 26-bit view of the low 24 bits of a card's number: a view of
// the number, not something the reader reports.
constexpr uint32_t FacilityOf26(uint32_t number)
{
    return (number >> 16) & 0xFFu;
}
constexpr uint32_t CardOf26(uint32_t number)
{
    return number & 0xFFFFu;
}

struct EnrolledCard {
    int number = 0;
    QString time;   // local, with milliseconds and its offset
    QByteArray hex; // the eight hex digits, upper case
    uint32_t value = 0;
};

extern const QByteArray CardFileHeader;
// One card as a line of the file, with its line end.
QByteArray CardLine(const EnrolledCard& card);

class CardBook
{
  public:
    CardBook() = default;
    ~CardBook();
    CardBook(const CardBook&) = delete;
    CardBook& operator=(const CardBook&) = delete;

    // Opens path for appending, writing the header into a new or empty file,
    // and reads the cards already in it. A last line cut short (a run that
    // died while writing it, never told) is cut off and kept in tornTail().
    // False, with "file:line: why", for a file that is no cards file (then
    // left as it is), one another run has open, or one that cannot be made.
    bool open(const QString& path, QString* error);
    QString path() const { return filePath; }
    QByteArray tornTail() const { return torn; }
    int count() const { return cards; }
    int nextNumber() const { return lastNumber + 1; }
    // The number the card got when first enrolled, if it was.
    std::optional<int> numberOf(const QByteArray& hex) const;

    // Appends the card's line and gets it onto the disk; false with why.
    bool append(const EnrolledCard& card, QString* error);

  private:
    QString filePath;
    int fd = -1;
    int cards = 0;
    int lastNumber = 0;
    QHash<QByteArray, int> firstNumber;
    QByteArray torn;
};

// Enrolment's own pause between polls, shorter than the window's 80 ms
// (reader::WindowPollPause), so that a card held comes to its line sooner:
// half the poll cycle is the mean wait for a card. A poll is sent only once
// the reply to the one before has come in whole (or its 120 ms window has
// gone by), so the pause is all the reader's: 40 ms of quiet line after its
// reply. That is more than the longest reply takes on the line at the
// slowest line setting (16 bytes at 4800 baud, 33 ms) and some ten times a
// reader's own turnaround, so a reader still busy with its card or its
// reply has room; at most some 20 polls a second reach it, each answered in
// well under its window. The window keeps its 80 ms.
constexpr std::chrono::milliseconds EnrollPollPause{40};

// What a card read means: each poll that answered is told, so that a card
// left on the reader (read on polls in a row) is told apart from one held
// again.
class EnrollSession
{
  public:
    enum class Kind { Staying, New, Again, Repeat };
    struct Decision {
        Kind kind = Kind::Staying;
        int firstNumber = 0; // Again, Repeat: the number it got first
    };
    explicit EnrollSession(bool listRepeats) : repeats(listRepeats) {}
    // A poll answered: with a card or without one.
    void pollAnswered() { previousHeld = currentHeld, currentHeld = false; }
    // The card this poll read, against the book.
    Decision cardRead(const QByteArray& hex, const CardBook& book);

  private:
    bool repeats;
    bool previousHeld = false;
    bool currentHeld = false;
    QByteArray lastHex;
};
