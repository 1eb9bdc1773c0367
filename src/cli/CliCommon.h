// What the subcommands share: the port and line setting they talk through,
// how a port that cannot be used is told, and a report that notes the stop
// signals, the ports that failed and every exchange.
#pragma once

#include "CliCommands.h"
#include "CliOutput.h"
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

// "port", "commNo" and "device" of a JSON result; commNo is null for a
// device path, device null where no device is known.
void AddPortJson(QJsonObject& json, const reader::ReaderPort& port);
// "lineSetting" and "lineIndex" (null for a mode text outside the list).
void AddLineJson(QJsonObject& json, const reader::LineSetting& line);

// No port stored and none given: the window's "Start Scan Reader!" and how to go on.
int TellNoReaderKnown(CliOutput& out, QJsonObject json);
// "Open COM : 3 Error" in the locale's words, the reason and the advice.
int TellPortUnusable(CliOutput& out, const reader::ReaderPort& port, const PortTrouble& trouble,
                     QJsonObject json);
// The same for the port of an operation without a search; a saved port that
// is gone is named as the one where the last scan found the reader.
int TellTargetUnusable(CliOutput& out, const CliTarget& target, PortTrouble trouble,
                       QJsonObject json);
// Whether the trouble says the port names no device at all.
bool PortIsGone(const PortTrouble& trouble);
// "COM7, where the last scan found the reader: no link. Run nxr300 scan ..."
QString StoredPortGoneText(const reader::ReaderPort& port, const QString& state, Language language);
// After no answer at one line setting, what to try: a scan at all twelve,
// of just this port when it was given by its path or URL; over a raw TCP
// port, whose line only its server sets, the server's line instead.
void TellTryAllSpeeds(CliOutput& out, const std::optional<reader::ReaderPort>& port);
// Whether the port is a serial server's raw TCP port (socket://), directly
// or through a COM link.
bool IsRawTcpPort(const reader::ReaderPort& port);
// A card run whose reader stopped answering, as read-cards and enroll tell it.
struct ReaderLoss {
    bool neverAnswered = false; // nothing ever answered: there was no reader to lose
    QString device;             // taken before the run
    bool network = false;
    bool lineGone = false; // the port said its line went away under it
};
// "Reader not found" with the port (gone, or which polls went unanswered)
// and what to try; end gets the port, the line setting and the end's name.
int TellReaderLost(const CliRequest& request, CliOutput& out, const CliTarget& target,
                   const ReaderLoss& loss, QJsonObject& end);
// The local time with milliseconds and the offset from UTC, always as
// +hh:mm (never "Z"): 2027-01-04T09:30:12.345+01:00.
QString LocalTimeStamp(const QDateTime& now);
// The stop signal's word and exit code.
int TellInterrupted(CliOutput& out, QJsonObject json);

class CliReport : public reader::ReaderReport
{
  public:
    // language: that of the trouble's words for people.
    explicit CliReport(Language language) : troubleLanguage(language) {}
    // The same in out's language; notes along the way (a stale exclusive
    // flag) go to out.
    explicit CliReport(CliOutput& out) : troubleLanguage(out.language()), notes(&out) {}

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
    Language troubleLanguage;
    CliOutput* notes = nullptr;
    QStringList staleFlagsTold;
    QStringList rs485Told; // the ports told about already
};
