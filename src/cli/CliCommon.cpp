/*
 * Settles which port and line setting a subcommand uses and turns its failures into words for
 * people and JSON for programs. The Tell functions that return an exit code finish the JSON object
 * the caller began, print it when JSON is on, and leave the caller only to return the code.
 * CliReport is handed to the code that opens ports and talks to the reader, which calls back into
 * it. A failed opening leaves its trouble there, and the caller passes that on to
 * TellTargetUnusable or TellPortUnusable.
 */
#include "CliCommon.h"

#include "CliText.h"
#include "Comm.h"
#include "ExitCodes.h"
#include "MessageTable.h"
#include "NetUrl.h"
#include "PortReport.h"
#include "Settings.h"
#include "StopSignals.h"

// Port and line setting are settled apart from each other: a given port without a given line takes
// the stored line setting, so storedPort stays false while storedLine is true. Only a missing port
// gives nullopt, that is, none given and ScanCommNo at 0 or below.
std::optional<CliTarget> ResolveTarget(const CliRequest& request)
{
    CliTarget target;
    if (request.port) {
        target.port = *request.port;
    } else if (ScanCommNo > 0) {
        target.port = reader::ReaderPort::com(ScanCommNo);
        target.storedPort = true;
    } else {
        return std::nullopt;
    }
    if (request.lineIndex) {
        target.line = reader::LineSetting::ofIndex(*request.lineIndex);
    } else {
        // The stored text is what the window opens the port with.
        target.line = reader::LineSetting::ofText(ScanBaudRate);
        target.storedLine = true;
    }
    return target;
}

// json comes by value, so the caller's object stays as it was. People read the message in their
// language, while JSON carries the English text, the same in every locale.
int TellNoReaderKnown(CliOutput& out, QJsonObject json)
{
    out.error(MessageRow(RowStartScanReader, out.language()));
    out.note(CliText(TextNoReaderKnown, out.language()));
    if (out.json()) {
        json.insert(QStringLiteral("result"), QStringLiteral("no-reader-known"));
        json.insert(QStringLiteral("message"), MessageRow(RowStartScanReader, Language::English));
        out.jsonLine(json);
    }
    return ExitNoReader;
}

int TellPortUnusable(CliOutput& out, const reader::ReaderPort& port, const PortTrouble& trouble,
                     QJsonObject json, bool storedPortGone)
{
    // The scan's find is out of date: the first thing to do is to scan again.
    const auto words = [&](Language language) {
        PortTroubleWords w = PortTroubleText(trouble, language);
        // Only the advice is replaced. The trouble's own text stays in w.text and also becomes
        // part of the new advice, so this has to follow PortTroubleText.
        if (storedPortGone) w.advice = StoredPortGoneText(port, w.text, language);
        return w;
    };
    const PortTroubleWords shown = words(out.language());
    // A COM port is shown by its number alone, 3 for COM3, as it follows the row's words about
    // opening a COM port.
    const QString shownPort = port.isCom() ? QString::number(port.commNo) : port.device;
    out.error(MessageRow(RowOpenCom, out.language()) + QStringLiteral(" : ") + shownPort +
              QStringLiteral(" ") + MessageRow(RowError, out.language()) + QStringLiteral(": ") +
              shown.text);
    if (!shown.advice.isEmpty()) out.error(shown.advice);
    if (out.json()) {
        const PortTroubleWords english = words(Language::English);
        json.insert(QStringLiteral("result"), QStringLiteral("port-unusable"));
        AddPortJson(json, port);
        json.insert(QStringLiteral("reason"), trouble.reason());
        json.insert(QStringLiteral("message"), english.text);
        if (!english.advice.isEmpty()) json.insert(QStringLiteral("advice"), english.advice);
        out.jsonLine(json);
    }
    return ExitPortUnusable;
}

QString StoredPortGoneText(const reader::ReaderPort& port, const QString& state, Language language)
{
    QString text = state;
    // The state lands inside a longer sentence, so "no link." goes in as "no link". Only one ASCII
    // full stop is taken off.
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    // Both places are filled in one call, so a percent sign in the port's name is not taken for a
    // place of its own.
    return CliText(TextStoredPortGone, language).arg(port.name(), text);
}

int TellTargetUnusable(CliOutput& out, const CliTarget& target, const PortTrouble& trouble,
                       QJsonObject json)
{
    // Has to come before the call below, which prints the object.
    AddLineJson(json, target.line);
    // Both conditions are needed: a port given by the user, or a saved one with another trouble,
    // keeps the advice that belongs to the trouble.
    return TellPortUnusable(out, target.port, trouble, json,
                            target.storedPort && PortIsGone(trouble));
}

void TellTryAllSpeeds(CliOutput& out, const std::optional<reader::ReaderPort>& port)
{
    out.note(TryAllSpeedsText(port, out.language()));
}

// Takes json by reference, as it prints no JSON itself: the caller adds the rest and prints it.
void TellLinkFault(CliOutput& out, const reader::LinkFault& fault, const reader::ReaderPort& port,
                   const QString& lineSetting, QJsonObject& json)
{
    if (!fault.any()) return;
    out.error(LinkFaultText(fault, port, lineSetting, out.language()));
    AddLinkFaultJson(json, fault, lineSetting);
}

int TellInterrupted(CliOutput& out, QJsonObject json)
{
    out.error(CliText(TextInterrupted, out.language()));
    if (out.json()) {
        json.insert(QStringLiteral("result"), QStringLiteral("interrupted"));
        out.jsonLine(json);
    }
    // The code follows from the signal that came, so this is for use after stopRequested has
    // answered true because of one.
    return StopExitCode();
}

void CliReport::portOpened(const reader::ReaderPort&)
{
    ++portsOpened;
}

void CliReport::portNotOpened(const reader::ReaderPort& port, const PortOpenResult& why)
{
    const PortDiagnosis diagnosis = DiagnoseOpenFailure(port, why);
    // Overwritten at each failure, so failedPort and trouble tell of the last one, while
    // unusablePorts is told of each.
    failedPort = port;
    trouble = DescribePortTrouble(diagnosis);
    unusablePorts.note(diagnosis);
}

void CliReport::staleExclusiveFound(const reader::ReaderPort& port, const QString& device)
{
    // Remembered by device, not by port name: two ports that lead to the same device give one
    // note.
    if (!notes || staleFlagsTold.contains(device)) return;
    staleFlagsTold << device;
    notes->note(port.name() + QStringLiteral(": ") +
                MessageRow(RowStaleExclusiveUsed, notes->language()).arg(device));
}

void CliReport::rs485Applied(const reader::ReaderPort& port, const Rs485Change& change)
{
    // A supported mode is not remembered, so a later refusal on the same port is still told.
    if (change.support == Rs485Support::Supported || rs485Told.contains(port.name())) return;
    rs485Told << port.name();
    if (!notes) return;
    const Language language = notes->language();
    notes->error(Rs485NotCarriedText(port.name(), change, language));
}

void CliReport::exchanged(const QByteArray& command, const Reply& reply)
{
    const bool answered = reply.valid();
    QJsonObject e;
    e.insert(QStringLiteral("command"), QString::fromLatin1(command));
    e.insert(QStringLiteral("answered"), answered);
    exchanges.append(e);
    // A command answered several times stands here as often; one without a valid reply is found
    // only in exchanges.
    if (answered) answeredCommands << QString::fromLatin1(command);
}

bool CliReport::stopRequested()
{
    return StopSignal() != 0;
}

namespace
{
constexpr int SecondsPerMinute = 60;
constexpr int MinutesPerHour = 60;
constexpr int TwoDigits = 2;
} // namespace

// Always +hh:mm, so that every line has the same form.
QString LocalTimeStamp(const QDateTime& now)
{
    // offsetFromUtc counts in seconds.
    const int offsetMinutes = now.offsetFromUtc() / SecondsPerMinute;
    // The sign is written once, in front, so hours and minutes are taken from the magnitude. An
    // offset of -12600 seconds is -210 minutes: 210 / 60 gives 03, 210 % 60 gives 30, and the
    // result is -03:30.
    const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    return now.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) +
           (offsetMinutes < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(magnitude / MinutesPerHour, TwoDigits, 10, QLatin1Char('0'))
               .arg(magnitude % MinutesPerHour, TwoDigits, 10, QLatin1Char('0'));
}
