// nxr300 read-cards: the window's card polling; each card is written the
// moment it is read, with the local time it was read at.
#include "CardReading.h"
#include "CliCardResult.h"
#include "CliCommands.h"
#include "CliCommon.h"
#include "CliText.h"
#include "ExitCodes.h"
#include "MessageTable.h"
#include "StopSignals.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>

namespace
{

// --timeout may be a fraction, so the seconds stay a double until they are compared: 1.5 becomes
// 1500.0, then 1500 for the clock's whole milliseconds.
constexpr double MsPerSecond = 1000.0;

// Why a run that was not lost ended.
enum class StopCause { None, Count, Timeout, Signal, OutputGone };


// Handed to OpenReaderPort and ReadCards as their report: it writes the cards, tells the poll loop
// when to stop, and keeps the counts and the cause that RunReadCards reads once the run is over.
// It holds references to the request and the output, so both must outlive it.
class CardPrinter : public CliReport
{
  public:
    CardPrinter(const CliRequest& r, CliOutput& o) : CliReport(o), request(r), out(o)
    {
        // RunReadCards builds the printer before it opens the port, so the time spent opening
        // counts towards --timeout.
        clock.start();
    }

    void cardRead(const reader::Card& card) override
    {
        ++cards;
        // One stamp per card, made whatever the format: csv and json carry it, text does so with
        // --time.
        const QString time = LocalTimeStamp(QDateTime::currentDateTime());
        const QString hex = QString::fromLatin1(card.digits);
        switch (request.format) {
        case CardFormat::Text:
            out.data((request.showTime ? time + QStringLiteral("  ") : QString()) +
                     MessageRow(RowCardId, out.language()) + QStringLiteral(" : ") +
                     reader::CardText(card));
            break;
        case CardFormat::Csv:
            out.data(reader::CardDecimal(card) + QLatin1Char(',') + hex + QLatin1Char(',') + time);
            break;
        case CardFormat::Json:
            out.jsonLine(QJsonObject{{QStringLiteral("hex"), hex},
                                     {QStringLiteral("decimal"), reader::CardDecimal(card)},
                                     {QStringLiteral("number"), qint64(card.number)},
                                     {QStringLiteral("time"), time}});
            break;
        }
    }

    void exchanged(const QByteArray& command, const Reply& reply) override
    {
        // A valid reply counts whether or not it brought a card. If the reader is lost with this
        // still at 0, the run ends as NoReader instead of ReaderLost.
        if (reply.valid()) ++answeredPolls;
        CliReport::exchanged(command, reply);
    }

    // The first cause found is kept and later calls return true at once, so the end that is told
    // cannot change while the loop winds up. The order settles ties: with --count 1 --timeout 30
    // and the card read just as second 30 passes, the cause is Count, and the run is not taken for
    // one that fell short.
    bool stopRequested() override
    {
        if (cause != StopCause::None) return true;
        if (StopSignal() != 0)
            cause = StopCause::Signal;
        else if (out.outputGone())
            cause = StopCause::OutputGone;
        else if (request.count > 0 && cards >= request.count)
            cause = StopCause::Count;
        else if (request.timeoutSeconds > 0 &&
                 clock.elapsed() >= qint64(request.timeoutSeconds * MsPerSecond))
            cause = StopCause::Timeout;
        return cause != StopCause::None;
    }

    int cards = 0;
    int answeredPolls = 0;
    StopCause cause = StopCause::None;

  private:
    const CliRequest& request;
    CliOutput& out;
    QElapsedTimer clock;
};

CardRunEndResult::End EndOf(StopCause cause)
{
    switch (cause) {
    case StopCause::Count:
        return CardRunEndResult::End::Count;
    case StopCause::Timeout:
        return CardRunEndResult::End::Timeout;
    case StopCause::Signal:
        return CardRunEndResult::End::Interrupted;
    case StopCause::OutputGone:
        return CardRunEndResult::End::OutputClosed;
    case StopCause::None:
        break;
    }
    // Reached with None: ReadCards ended as Stopped though stopRequested had picked no cause.
    return CardRunEndResult::End::Stopped;
}

} // namespace

// How a card run that lost its reader ended.
int TellReaderLost(const CliRequest& request, CliOutput& out, const CliTarget& target,
                   const ReaderLoss& loss, QJsonObject& end, const reader::LinkFault& linkFault)
{
    CardRunEndResult r;
    r.end = loss.neverAnswered ? CardRunEndResult::End::NoReader
                               : CardRunEndResult::End::ReaderLost;
    r.port = target.port;
    r.line = target.line;
    r.lostAfterPolls = request.lostAfterPolls;
    r.device = loss.device;
    r.network = loss.network;
    r.lineGone = loss.lineGone;
    // The file check is for a local port with a known device name. A network port has no device
    // file to look for, so there the line's own word decides.
    r.portGone = loss.lineGone ||
                 (!loss.network && !loss.device.isEmpty() && !QFileInfo::exists(loss.device));
    r.linkFault = linkFault;
    TellLines(out, CardRunEndLines(r, out.language()));
    if (out.json()) {
        // end comes in with the caller's keys (RunReadCards puts in command and cards); these join
        // them before the one line is written.
        AddCardRunEndJson(end, r);
        out.jsonLine(end);
    }
    return ExitNoReader;
}

int RunReadCards(const CliRequest& request, CliOutput& out)
{
    QJsonObject end{{QStringLiteral("command"), QStringLiteral("read-cards")}};
    const std::optional<CliTarget> target = ResolveTarget(request);
    if (!target) return TellNoReaderKnown(out, end);

    if (out.showsProgress())
        out.note(CliText(TextReadingCards, out.language())
                     .arg(target->port.name(), target->line.text()));

    // Taken before the run: a COM number of the automatic map names nothing
    // once its adapter has gone.
    const ComPort resolved = ResolvePort(target->port);
    const QString device = DeviceOf(target->port);
    const bool network = resolved.state == ComState::Network;
    CardPrinter printer(request, out);
    reader::CardPolling polling;
    polling.missesBeforeLost = request.lostAfterPolls;
    // The port is kept here so that, after the run, it can tell whether its
    // line went away under it (a network port's dropped connection).
    CommPort comm;
    // Stands as the outcome if OpenReaderPort fails, so the switch below covers a run that never
    // began without a separate flag.
    reader::CardRunResult runEnd{reader::CardRunEnd::PortNotOpened, {}};
    if (reader::OpenReaderPort(comm, target->port, target->line.text(), printer))
        runEnd = reader::ReadCards(comm, printer, polling);
    const bool lineGone = comm.CommGone();
    comm.CloseComm();
    // Put in ahead of the switch, so that both failure branches and the normal end are handed the
    // count.
    end.insert(QStringLiteral("cards"), printer.cards);

    switch (runEnd.end) {
    case reader::CardRunEnd::PortNotOpened:
        return TellTargetUnusable(out, *target, printer.trouble, end);
    case reader::CardRunEnd::ReaderLost:
        return TellReaderLost(request, out, *target,
                              ReaderLoss{printer.answeredPolls == 0, device, network, lineGone},
                              end, runEnd.linkFault);
    case reader::CardRunEnd::Stopped:
        break;
    }

    CardRunEndResult r;
    r.end = EndOf(printer.cause);
    r.port = target->port;
    r.line = target->line;
    // With --count 5 --timeout 30 and 3 cards read, these are 5 and 3 beside End::Timeout, and the
    // exit code is ExitNoReader.
    r.cardsAsked = request.count;
    r.cards = printer.cards;
    // Asked for so many cards and given fewer in the time: not done.
    TellLines(out, CardRunEndLines(r, out.language()));
    if (out.json() && !out.outputGone()) {
        AddCardRunEndJson(end, r);
        out.jsonLine(end);
    }
    // Ctrl-C is the way to end a run without a count or a time-out.
    return FewerThanAsked(r) ? ExitNoReader : ExitDone;
}
