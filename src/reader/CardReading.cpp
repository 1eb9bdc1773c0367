#include "CardReading.h"

#include "CommandSet.h"
#include "Platform.h"

namespace reader
{

namespace
{

constexpr std::chrono::milliseconds Slice{1};
constexpr int DecimalDigits = 10;

} // namespace

CardRunResult ReadCards(const ReaderPort& port, const QString& modeText, ReaderReport& report,
                        const CardPolling& polling)
{
    CommPort comm;
    if (!OpenReaderPort(comm, port, modeText, report)) return {CardRunEnd::PortNotOpened, {}};
    const CardRunResult end = ReadCards(comm, report, polling);
    comm.CloseComm();
    return end;
}

CardRunResult ReadCards(CommPort& comm, ReaderReport& report, const CardPolling& polling)
{
    report.cardRunStarted();

    bool lost = false;
    int missesInARow = 0;
    while (!report.stopRequested()) {
        const long long slices = polling.pauseBetweenPolls / Slice;
        for (long long i = 0; i < slices; ++i) {
            ProcessMessages();
            Pause(Slice);
        }
        const Reply reply = ExchangeCommand(comm, CmdReadCard, report);
        if (!reply.valid()) {
            // The last poll after a stop request may go unanswered: the run
            // still ends as stopped.
            if (report.stopRequested()) break;
            // A line that went away (a dropped connection) answers no more
            // polls: no hiccup to ride out.
            if (++missesInARow < polling.missesBeforeLost && !comm.CommGone()) continue;
            lost = true;
            break;
        }
        missesInARow = 0;
        // A reply of any other length says no card is held.
        if (!reply.carriesCard()) continue;
        Card card;
        card.digits = reply.field(CardNumberField);
        card.number = HexToInt(card.digits);
        report.cardRead(card);
    }
    report.cardRunEnding(lost);
    if (!lost) return {CardRunEnd::Stopped, {}};
    return {CardRunEnd::ReaderLost, LinkFaultOf(comm)};
}

QString CardDecimal(const Card& card)
{
    return QStringLiteral("%1").arg(card.number, DecimalDigits, 10, QLatin1Char('0'));
}

QString CardText(const Card& card)
{
    return CardDecimal(card) + QStringLiteral("  ") + QString::fromLatin1(card.digits) +
           QStringLiteral("(H)");
}

} // namespace reader
