// What the subcommands share: the port and line setting they talk through,
// how a port that cannot be used is told, and a report that notes the stop
// signals, the ports that failed and every exchange.
#pragma once

#include "CliCommands.h"
#include "CliLinkFault.h"
#include "CliOutput.h"
#include "CliResults.h"
#include "PortReport.h"
#include "PortTrouble.h"
#include "ReaderCore.h"

#include <QJsonArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

// The port and line setting of an operation without a search: --port and
// --line, or the stored ones.
struct CliTarget {
    reader::ReaderPort port;
    reader::LineSetting line;
    bool storedPort = false; // the port is the one the last scan saved
    bool storedLine = false; // the line setting is the saved one
};
std::optional<CliTarget> ResolveTarget(const CliRequest& request);


// No port stored and none given: the window's "Start Scan Reader!" and how to go on.
int TellNoReaderKnown(CliOutput& out, QJsonObject json);
// "Open COM : 3 Error" in the locale's words, the reason and the advice;
// storedPortGone: the port is the one the last scan saved, and it is gone,
// so the advice is to scan again.
int TellPortUnusable(CliOutput& out, const reader::ReaderPort& port, const PortTrouble& trouble,
                     QJsonObject json, bool storedPortGone = false);
// The same for the port of an operation without a search; a saved port that
// is gone is named as the one where the last scan found the reader.
int TellTargetUnusable(CliOutput& out, const CliTarget& target, const PortTrouble& trouble,
                       QJsonObject json);
// "COM7, where the last scan found the reader: no link. Run nxr300 scan ..."
QString StoredPortGoneText(const reader::ReaderPort& port, const QString& state, Language language);
// TryAllSpeedsText (CliResults.h) as a hint.
void TellTryAllSpeeds(CliOutput& out, const std::optional<reader::ReaderPort>& port);
// Why the line failed an operation (CliLinkFault.h), on standard error and
// into json; nothing without a fault.
void TellLinkFault(CliOutput& out, const reader::LinkFault& fault, const reader::ReaderPort& port,
                   const QString& lineSetting, QJsonObject& json);

// A card run whose reader stopped answering, as read-cards and enroll tell it.
struct ReaderLoss {
    bool neverAnswered = false; // nothing ever answered: there was no reader to lose
    QString device;             // taken before the run
    bool network = false;
    bool lineGone = false; // the port said its line went away under it
};
// "Reader not found" with the port (gone, or which polls went unanswered)
// and what to try; end gets the port, the line setting and the end's name.
// linkFault: the run's, where its line failed it (told beside the rest).
int TellReaderLost(const CliRequest& request, CliOutput& out, const CliTarget& target,
                   const ReaderLoss& loss, QJsonObject& end,
                   const reader::LinkFault& linkFault = reader::LinkFault());
// The local time with milliseconds and the offset from UTC, always as
// +hh:mm (never "Z"): 2027-01-04T09:30:12.345+01:00.
QString LocalTimeStamp(const QDateTime& now);
// The stop signal's word and exit code.
int TellInterrupted(CliOutput& out, QJsonObject json);

class CliReport : public reader::ReaderReport
{
  public:
    // language: that of the trouble's words for people.
    CliReport() = default;
    // Notes along the way (a stale exclusive flag, an RS485 mode not
    // carried out) go to out, in its language.
    explicit CliReport(CliOutput& out) : notes(&out) {}

    void portOpened(const reader::ReaderPort& port) override;
    void portNotOpened(const reader::ReaderPort& port, const PortOpenResult& why) override;
    // Told once per device, however often the operation opens it.
    void staleExclusiveFound(const reader::ReaderPort& port, const QString& device) override;
    // A port without the RS485 mode, or whose driver refused it, is told on
    // standard error: the operation goes on, the transceiver as it was.
    void rs485Applied(const reader::ReaderPort& port, const Rs485Change& change) override;
    void exchanged(const QByteArray& command, const Reply& reply) override;
    bool stopRequested() override;

    // The trouble of the last port that failed to open, and which port it was.
    std::optional<reader::ReaderPort> failedPort;
    PortTrouble trouble;
    // How many openings succeeded.
    int portsOpened = 0;
    // The ports that exist but could not be opened: what a search that found
    // nothing tells about.
    FailedPortList unusablePorts;
    // Every exchange: {"command": "A00B", "answered": true}.
    QJsonArray exchanges;
    QStringList answeredCommands;

  private:
    CliOutput* notes = nullptr;
    QStringList staleFlagsTold;
    QStringList rs485Told; // the ports told about already
};
