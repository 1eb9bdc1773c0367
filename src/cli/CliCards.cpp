// nxr300 read-cards: the window's card polling; each card is written the
// moment it is read.
#include "CardReading.h"
#include "CliCommands.h"
#include "CliCommon.h"
#include "CliText.h"
#include "ExitCodes.h"
#include "MessageTable.h"
#include "StopSignals.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <chrono>

namespace
{

constexpr double MsPerSecond = 1000.0;

// Why a run that was not lost ended.
enum class StopCause { None, Count, Timeout, Signal, OutputGone };

class CardPrinter : public CliReport
{
  public:
    CardPrinter(const CliRequest& r, CliOutput& o) : request(r), out(o) { clock.start(); }

    void cardRead(const reader::Card& card) override
    {
        ++cards;
        const QString hex = QString::fromLatin1(card.digits);
        switch (request.format) {
        case CardFormat::Text:
            if (!out.quiet())
                out.data(MessageRow(RowCardId) + QStringLiteral(" : ") + reader::CardText(card));
            break;
        case CardFormat::Csv:
            if (!out.quiet()) out.data(reader::CardDecimal(card) + QLatin1Char(',') + hex);
            break;
        case CardFormat::Json:
            out.jsonLine(QJsonObject{{QStringLiteral("hex"), hex},
                                     {QStringLiteral("decimal"), reader::CardDecimal(card)},
                                     {QStringLiteral("number"), qint64(card.number)}});
            break;
        }
    }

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
    StopCause cause = StopCause::None;

  private:
    const CliRequest& request;
    CliOutput& out;
    QElapsedTimer clock;
};

QString EndName(StopCause cause)
{
    switch (cause) {
    case StopCause::Count:
        return QStringLiteral("count");
    case StopCause::Timeout:
        return QStringLiteral("timeout");
    case StopCause::Signal:
        return QStringLiteral("interrupted");
    case StopCause::OutputGone:
        return QStringLiteral("output-closed");
    case StopCause::None:
        break;
    }
    return QStringLiteral("stopped");
}

} // namespace

int RunReadCards(const CliRequest& request, CliOutput& out)
{
    QJsonObject end{{QStringLiteral("command"), QStringLiteral("read-cards")}};
    const std::optional<CliTarget> target = ResolveTarget(request);
    if (!target) return TellNoReaderKnown(out, end);

    if (out.showsProgress())
        out.note(CliText(TextReadingCards).arg(target->port.name(), target->lineSetting));

    // Taken before the run: a COM number of the automatic map names nothing
    // once its adapter has gone.
    const QString device = DeviceOf(target->port);
    CardPrinter printer(request, out);
    const reader::CardRunEnd runEnd = reader::ReadCards(target->port, target->lineSetting, printer);
    end.insert(QStringLiteral("cards"), printer.cards);

    switch (runEnd) {
    case reader::CardRunEnd::PortNotOpened:
        return TellPortUnusable(out, target->port, printer.trouble, end);
    case reader::CardRunEnd::ReaderLost: {
        // A port that vanished while the run polled (the adapter pulled out)
        // still ends the run as a lost reader with its exit code: the port
        // was usable and the run had begun. The message says the port is gone.
        const bool portGone = !device.isEmpty() && !QFileInfo::exists(device);
        out.error(MessageRow(RowReaderNotFound));
        if (portGone)
            out.error(QStringLiteral("%1 (%2): %3")
                          .arg(target->port.name(), device, MessageRow(RowPortNoDevice)));
        if (out.json()) {
            end.insert(QStringLiteral("end"), QStringLiteral("reader-lost"));
            end.insert(QStringLiteral("message"), MessageTable[RowReaderNotFound][0]);
            end.insert(QStringLiteral("portGone"), portGone);
            if (portGone) end.insert(QStringLiteral("device"), device);
            out.jsonLine(end);
        }
        return ExitNoReader;
    }
    case reader::CardRunEnd::Stopped:
        break;
    }

    // Asked for so many cards and given fewer in the time: not done.
    const bool fewerThanAsked =
        printer.cause == StopCause::Timeout && request.count > 0 && printer.cards < request.count;
    if (fewerThanAsked)
        out.error(CliText(TextCardsBeforeTimeout).arg(printer.cards).arg(request.count));
    if (out.json() && !out.outputGone()) {
        end.insert(QStringLiteral("end"), EndName(printer.cause));
        out.jsonLine(end);
    }
    // Ctrl-C is the way to end a run without a count or a time-out.
    return fewerThanAsked ? ExitNoReader : ExitDone;
}
