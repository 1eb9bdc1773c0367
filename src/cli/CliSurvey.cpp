// nxr300 survey: every reader of a site read at once against what it should
// be; nothing but the read commands is sent.
#include "BuildingText.h"
#include "CliBuildingFiles.h"
#include "CliCommands.h"
#include "CliCommon.h"
#include "CliText.h"
#include "ExitCodes.h"
#include "HtmlReport.h"
#include "PortMap.h"
#include "Settings.h"
#include "SiteFile.h"
#include "StopSignals.h"
#include "SurveyJudge.h"
#include "SurveyRead.h"
#include "SurveyRender.h"

#include <QDateTime>
#include <QFileInfo>

namespace
{

using survey::SurveyEntry;
using survey::SurveyTarget;

// The ports to read: the site file's, the --port ones, or every COM of the
// map; the exit code of what is wrong (told) otherwise.
std::optional<int> TargetsOf(const CliRequest& request, CliOutput& out,
                             QList<SurveyTarget>* targets)
{
    if (!request.sitePath.isEmpty()) {
        auto read = survey::ReadSiteFile(request.sitePath);
        if (const QString* error = std::get_if<QString>(&read)) {
            out.error(*error);
            return ExitBadUsage;
        }
        *targets = std::get<QList<SurveyTarget>>(read);
        return std::nullopt;
    }
    QList<reader::ReaderPort> ports = request.ports;
    if (request.allPorts) {
        for (const ComPort& port : ComMap())
            ports.append(reader::ReaderPort::com(port.commNo));
    }
    for (const reader::ReaderPort& port : std::as_const(ports)) {
        SurveyTarget t;
        t.port = port;
        targets->append(t);
    }
    if (targets->isEmpty()) {
        out.error(CliText(TextNoPortOpened, out.language()));
        return ExitPortUnusable;
    }
    if (const QString twice = survey::PortNamedTwice(*targets); !twice.isEmpty()) {
        out.error(CliText(TextPortTwice, out.language()).arg(twice));
        return ExitBadUsage;
    }
    return std::nullopt;
}

// The line settings a port is tried at, in turn: the site file's, then the
// stored one (or --line); all twelve with --all-speeds, the site's first.
QList<int> LinesOf(const CliRequest& request, const SurveyTarget& target)
{
    QList<int> lines;
    if (target.site.lineIndex >= 0) lines << target.site.lineIndex;
    const int usual = request.lineIndex ? *request.lineIndex : ScanBaudRateNo;
    if (!lines.contains(usual)) lines << usual;
    if (request.allSpeeds) {
        for (int index = 0; index < BaudRateCount; ++index)
            if (!lines.contains(index)) lines << index;
    }
    return lines;
}

QString WhereText(const CliRequest& request, const QList<SurveyTarget>& targets, Language l)
{
    if (!request.sitePath.isEmpty()) return QFileInfo(request.sitePath).fileName();
    QStringList names;
    for (const SurveyTarget& t : targets)
        names << t.port.name();
    return BuildingText(BtPortsGiven, l) + QStringLiteral(": ") + names.join(QStringLiteral(", "));
}

void Tell(const QList<SurveyEntry>& entries, int exitCode, CliOutput& out)
{
    if (out.json()) {
        for (const SurveyEntry& e : entries)
            out.jsonLine(survey::EntryJson(e));
        out.jsonLine(survey::SummaryJson(entries, exitCode));
        return;
    }
    for (const QString& line : survey::SurveyTable(entries, out.language()))
        out.line(line);
}

} // namespace

CommandEnd RunSurvey(const CliRequest& request, CliOutput& out)
{
    const Language l = out.language();
    QList<SurveyTarget> targets;
    if (const std::optional<int> refused = TargetsOf(request, out, &targets))
        return CommandEnd(*refused);
    survey::LogBook logs;
    OutputFile csv(request.csvPath);
    OutputFile html(request.htmlPath);
    if (const std::optional<int> refused = ReadLogsOpenFiles(request, out, &logs, &csv, &html))
        return CommandEnd(*refused);

    QList<QList<int>> lines;
    for (const SurveyTarget& t : std::as_const(targets))
        lines << LinesOf(request, t);
    const int count = int(targets.size());
    const QDateTime started = QDateTime::currentDateTime();
    const QList<survey::Reading> readings = survey::ReadPorts(
        targets, lines, request.jobs > 0 ? request.jobs : survey::DefaultSurveyJobs,
        [] { return StopSignal() != 0; },
        [&](int done) {
            if (out.showsProgress())
                out.progress(BuildingText(BtSurveyProgress, l).arg(done).arg(count));
        });
    out.endProgress();

    QList<SurveyEntry> entries;
    for (int i = 0; i < count; ++i) {
        SurveyEntry e;
        e.target = targets.at(i);
        e.seen = readings.at(i);
        survey::Judge(e, logs);
        if (e.status == survey::Status::PortUnusable)
            e.trouble = DescribePortTrouble(e.target.port, e.seen.openResult);
        entries << e;
    }
    // The files first, then the words: the summary's exitCode is the one
    // the program ends with, a file that could not be written or a stop
    // signal included.
    const int written = WriteOutputFiles(
        csv, survey::SurveyCsv(entries), html,
        RenderHtml(survey::SurveyReport(entries, WhereText(request, targets, l), started, l)), out,
        survey::SurveyExitCode(entries));
    const int exitCode = ExitCodeAfterStop(written);
    Tell(entries, exitCode, out);
    // The ports not read through say "not read"; the stop itself is told.
    if (exitCode != written) out.error(CliText(TextInterrupted, l));
    return CommandEnd::told(exitCode);
}
