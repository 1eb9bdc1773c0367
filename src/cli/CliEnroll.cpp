// nxr300 enroll: the cards held to one reader, each once, in the order held,
// into a file on disk line by line, for an access-control system's import.
#include "BuildingText.h"
#include "CardBook.h"
#include "CardReading.h"
#include "CliCommands.h"
#include "CliCommon.h"
#include "CommandSet.h"
#include "ExitCodes.h"
#include "NetUrl.h"
#include "StopSignals.h"

#include <QJsonObject>

namespace
{

// One name for every run in a folder, like provision's log: a second run
// goes on with the same file.
const QString DefaultCardsName = QStringLiteral("cards.csv");

// The report that ReadCards calls back into during an enroll run. The session decides what a held
// card means, the book writes it to the file, and the counters here feed the summary. The
// callbacks return nothing, so a failed write is kept in writeError, and stopRequested makes it
// end the run.
class EnrollReport : public CliReport
{
  public:
    // Output and book are kept by reference and have to outlive the report.
    EnrollReport(const CliRequest& r, CliOutput& o, CardBook& b)
        : CliReport(o), out(o), book(b), session(r.repeat), count(r.count)
    {
    }

    // Only the polls are counted: a run of hours keeps no list of exchanges.
    void exchanged(const QByteArray& command, const Reply& reply) override
    {
        // Replies to other commands and invalid ones are passed over. If answeredPolls is still 0
        // when the reader counts as lost, RunEnroll tells that it never answered.
        if (command != CmdReadCard || !reply.valid()) return;
        session.pollAnswered();
        ++answeredPolls;
    }

    void cardRead(const reader::Card& card) override
    {
        // One letter case for session, file and output, so the same digits always compare equal.
        const QByteArray hex = card.digits.toUpper();
        const EnrollSession::Decision d = session.cardRead(hex, book);
        switch (d.kind) {
        // A card that is merely staying is passed over: no bell, no line, no count.
        case EnrollSession::Kind::Staying:
            return;
        case EnrollSession::Kind::Again:
            tellAgain(hex, d.firstNumber);
            return;
        // Both kinds get a row of their own in the file; a repeat is also told with the number of
        // its first row.
        case EnrollSession::Kind::New:
        case EnrollSession::Kind::Repeat:
            enrol(card, hex, d);
            return;
        }
    }

    bool stopRequested() override
    {
        // Three ways to end: a stop signal, a failed write, or enough cards. The loop sees only
        // true, so RunEnroll looks at writeError and countReached afterwards to name the end.
        return StopSignal() != 0 || !writeError.isEmpty() || countReached();
    }
    // newCards counts the rows written in this run, repeats among them, but not the rows the file
    // had before. With --count 3, two new cards and one repeat end the run.
    bool countReached() const { return count > 0 && newCards >= count; }

    void showCount()
    {
        // Shows the cards in the whole file, those of earlier runs included, unlike newCards.
        if (out.showsProgress())
            out.progress(BuildingText(BtEnrollCount, out.language()).arg(book.count()));
    }

    CliOutput& out;
    CardBook& book;
    EnrollSession session;
    const int count; // --count: new cards to end after; 0 none
    int answeredPolls = 0;
    int newCards = 0;
    int heldAgain = 0;
    // Empty means that no write has failed. The end of the run hangs on this text, so a failing
    // append has to leave one here.
    QString writeError;

  private:
    // Writes nothing to the file and leaves newCards alone, so a card held again does not bring
    // the run nearer to its --count. first is the number the card was given earlier.
    void tellAgain(const QByteArray& hex, int first)
    {
        ++heldAgain;
        // Two bells: the window's beeps tell a failure by more than one.
        out.bell();
        out.bell();
        if (out.json())
            out.jsonLine({{QStringLiteral("command"), QStringLiteral("enroll")},
                          {QStringLiteral("event"), QStringLiteral("again")},
                          {QStringLiteral("hex"), QString::fromLatin1(hex)},
                          {QStringLiteral("firstNumber"), first}});
        else
            out.data(
                BuildingText(BtCardAgain, out.language()).arg(QString::fromLatin1(hex)).arg(first));
        showCount();
    }

    void enrol(const reader::Card& card, const QByteArray& hex, const EnrollSession::Decision& d)
    {
        EnrolledCard c;
        // Has to be asked before append, which adds the row that uses the number.
        c.number = book.nextNumber();
        c.time = LocalTimeStamp(QDateTime::currentDateTime());
        c.hex = hex;
        c.value = card.number;
        // On disk before it is told: what the user saw is never lost.
        if (!book.append(c, &writeError)) {
            // Ends the progress display first, so that the error does not run into it.
            out.endProgress();
            out.error(BuildingText(BtCardNotWritten, out.language())
                          .arg(QString::fromLatin1(hex), writeError));
            // The card is neither counted nor told as enrolled, and writeError, now set, makes
            // stopRequested end the run.
            return;
        }
        ++newCards;
        out.bell();
        // One bell for a new card, two for a repeat, as for a card held again.
        if (d.kind == EnrollSession::Kind::Repeat) out.bell();
        const bool repeat = d.kind == EnrollSession::Kind::Repeat;
        if (out.json()) {
            // firstNumber is present in each card event, as null for a new card, so a reader of
            // the JSON finds the same keys every time. The casts to qint64 pick one of
            // QJsonValue's constructors, which has none for unsigned numbers.
            out.jsonLine({{QStringLiteral("command"), QStringLiteral("enroll")},
                          {QStringLiteral("event"), QStringLiteral("card")},
                          {QStringLiteral("number"), c.number},
                          {QStringLiteral("time"), c.time},
                          {QStringLiteral("hex"), QString::fromLatin1(hex)},
                          {QStringLiteral("decimal"), qint64(c.value)},
                          {QStringLiteral("facility26"), qint64(FacilityOf26(c.value))},
                          {QStringLiteral("card26"), qint64(CardOf26(c.value))},
                          {QStringLiteral("firstNumber"),
                           repeat ? QJsonValue(d.firstNumber) : QJsonValue()}});
        } else {
            // Each arg fills the lowest place still open, so the order of these calls is the
            // numbering in both texts: number, hex, value, facility, card.
            QString text = BuildingText(repeat ? BtCardRepeat : BtCardNew, out.language())
                               .arg(c.number)
                               .arg(QString::fromLatin1(hex))
                               .arg(c.value)
                               .arg(FacilityOf26(c.value))
                               .arg(CardOf26(c.value));
            // Only the repeat's text has a place left for the first number.
            out.data(repeat ? text.arg(d.firstNumber) : text);
        }
        showCount();
    }
};

// Runs for each end of a run whose port was opened. It adds the totals to end without printing
// that object, since RunEnroll still has to add how the run ended; the summary for people is
// printed here.
void TellEnd(const EnrollReport& report, CliOutput& out, QJsonObject& end)
{
    end.insert(QStringLiteral("newCards"), report.newCards);
    end.insert(QStringLiteral("again"), report.heldAgain);
    end.insert(QStringLiteral("cardsInFile"), report.book.count());
    end.insert(QStringLiteral("out"), report.book.path());
    if (!out.json())
        out.line(BuildingText(BtEnrollSummary, out.language())
                     .arg(CountText(NewCardsText, report.newCards, out.language())
                              .arg(report.newCards),
                          QString::number(report.heldAgain),
                          CountText(CardsText, report.book.count(), out.language())
                              .arg(report.book.count()),
                          report.book.path()));
}

} // namespace

// The steps go from cheap to costly: target, file, port, polling. Each early return happens before
// the next resource is touched, so a file that cannot be opened is told without opening the port.
int RunEnroll(const CliRequest& request, CliOutput& out)
{
    const Language l = out.language();
    QJsonObject end{{QStringLiteral("command"), QStringLiteral("enroll")},
                    {QStringLiteral("event"), QStringLiteral("end")}};
    const std::optional<CliTarget> target = ResolveTarget(request);
    if (!target) return TellNoReaderKnown(out, end);
    CardBook book;
    QString error;
    const QString path = request.outPath.isEmpty() ? DefaultCardsName : request.outPath;
    if (!book.open(path, &error)) {
        out.error(error);
        return ExitBadUsage;
    }
    // A torn last line does not stop the run; the user is shown its text.
    if (!book.tornTail().isEmpty())
        out.note(BuildingText(BtCardsTornTail, l).arg(path, QString::fromLatin1(book.tornTail())));
    if (book.count() > 0)
        out.note(
            BuildingText(BtEnrollResumed, l)
                .arg(path, CountText(CardsText, book.count(), l).arg(book.count()),
                     QString::number(book.nextNumber())));
    if (out.showsProgress())
        out.note(
            BuildingText(BtEnrollStart, l).arg(target->port.name(), target->line.text(), path));

    // Taken before the run, as the message about a lost reader needs it after the port is closed.
    const QString device = DeviceOf(target->port);
    EnrollReport report(request, out, book);
    reader::CardPolling polling;
    polling.missesBeforeLost = request.lostAfterPolls;
    polling.pauseBetweenPolls = EnrollPollPause;
    CommPort comm;
    // The reason for a failure comes back through the report: portNotOpened has filled
    // report.trouble by the time it is read here.
    if (!reader::OpenReaderPort(comm, target->port, target->line.text(), report))
        return TellTargetUnusable(out, *target, report.trouble, end);
    report.showCount();
    const reader::CardRunEnd runEnd = reader::ReadCards(comm, report, polling);
    // Asked before CloseComm, while comm still stands for the port as the run left it.
    const bool lineGone = comm.CommGone();
    comm.CloseComm();
    out.endProgress();
    TellEnd(report, out, end);
    // Checked first, because a failed write ends the loop through stopRequested and would
    // otherwise be told as "interrupted".
    if (!report.writeError.isEmpty()) {
        end.insert(QStringLiteral("end"), QStringLiteral("not-written"));
        if (out.json()) out.jsonLine(end);
        return ExitNoReader;
    }
    if (runEnd == reader::CardRunEnd::ReaderLost)
        return TellReaderLost(
            request, out, *target,
            ReaderLoss{report.answeredPolls == 0, device, LooksLikeNetUrl(device), lineGone}, end);
    // A run that reached its count is told as "count" even if a signal came as well. Both ends
    // give ExitDone, as stopping by hand is a normal way to finish.
    end.insert(QStringLiteral("end"), report.countReached() ? QStringLiteral("count")
                                                            : QStringLiteral("interrupted"));
    if (out.json()) out.jsonLine(end);
    return ExitDone;
}
