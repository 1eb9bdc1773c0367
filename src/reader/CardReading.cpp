#include "CardReading.h"

#include "CommandSet.h"
#include "Exchange.h"
#include "Platform.h"

namespace reader
{

namespace
{

constexpr int PumpSlicesBetweenPolls = 80;
constexpr std::chrono::milliseconds Slice{1};
constexpr int DecimalDigits = 10;

} // namespace

CardRunEnd ReadCards(const ReaderPort& port, const QString& modeText, ReaderReport& report,
                     const CardPolling& polling)
{
    OpenedPort opened(port, modeText);
    if (!opened.isOpen()) {
        report.portNotOpened(port);
        return CardRunEnd::PortNotOpened;
    }
    report.cardRunStarted();

    bool lost = false;
    int missesInARow = 0;
    while (!report.stopRequested()) {
        for (int i = 0; i < PumpSlicesBetweenPolls; ++i) {
            ProcessMessages();
            Pause(Slice);
        }
        const bool answered = SendCommand(CmdReadCard);
        report.exchanged(CmdReadCard, answered);
        if (!answered) {
            // The last poll after a stop request may go unanswered: the run
            // still ends as stopped.
            if (report.stopRequested()) break;
            if (++missesInARow < polling.missesBeforeLost) continue;
            lost = true;
            break;
        }
        missesInARow = 0;
        // A reply of any other length says no card is held.
        if (RxCount != CardReplyLength) continue;
        Card card;
        card.digits = ReplyField(LastReply, CardNumberField);
        card.number = HexToInt(card.digits);
        report.cardRead(card);
    }
    report.cardRunEnding(lost);
    opened.close();
    return lost ? CardRunEnd::ReaderLost : CardRunEnd::Stopped;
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
