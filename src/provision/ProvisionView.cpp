/*
 * Turns worker events into output in one of two shapes: JSON lines, or readable lines with a live
 * block that redraw builds from liveLine, one text per port. Events come from several threads, so
 * the event and display methods take the lock, while redraw, tellReader and runEndText expect it
 * held; the mutex is not recursive, so these three must not lock it. A state change replaces the
 * port's text, an outcome goes through tellReader and may raise the success count behind the rate,
 * and a worker's own end is kept in endReasons. finished comes last.
 */
#include "ProvisionView.h"

#include "CliValues.h"
#include "CommandSet.h"
#include "LocaleCharset.h"
#include "PortReport.h"
#include "PortTrouble.h"
#include "TextForms.h"
#include "ProvisionText.h"
#include "ReaderCore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

namespace
{

constexpr int PortColumn = 8;
constexpr double MsPerMinute = 60000.0;

// The arrow and the dash where the locale's character set has them.
bool RichCharset()
{
    // Upper case makes utf-8 match UTF-8; a name spelled any other way falls back to the ASCII
    // signs.
    const QString name = LocaleCharsetName().toUpper();
    return name == QLatin1String("UTF-8") || name == QLatin1String("GB18030");
}
QString Arrow()
{
    return RichCharset() ? QStringLiteral("\u2192") : QStringLiteral("->");
}
QString Dash()
{
    return RichCharset() ? QStringLiteral("\u2014") : QStringLiteral("-");
}

QJsonValue Nullable(const QString& text)
{
    // A default QJsonValue is null, so the key stays in the object and whoever parses it sees an
    // unknown value rather than an empty string.
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// The step a state is part of, for the JSON step events; none for a state
// between readers or of reading.
std::optional<ProvisionStep> StepOf(WorkerState state)
{
    switch (state) {
    case WorkerState::SettingMode:
        return ProvisionStep::Mode;
    case WorkerState::SettingId:
        return ProvisionStep::Id;
    case WorkerState::SettingLine:
        return ProvisionStep::Line;
    case WorkerState::Verifying:
        return ProvisionStep::Verify;
    // Waiting, Reading, Unplug and Ended land here; so would a newly added state, which then sends
    // no step event until it gets a case.
    default:
        return std::nullopt;
    }
}

const char* EndName(WorkerEnd end)
{
    switch (end) {
    case WorkerEnd::IdsUsedUp:
        return "ids-used-up";
    case WorkerEnd::Swapped:
        return "swapped";
    case WorkerEnd::PortUnusable:
        return "port-unusable";
    case WorkerEnd::PortGone:
        return "port-gone";
    case WorkerEnd::None:
    case WorkerEnd::Stopped:
        break;
    }
    return "stopped";
}

} // namespace

QJsonObject SettingsJson(const ProvisionSettings& s)
{
    // ID 0 counts as read and stays a number; only a negative one, such as -1, turns into null.
    return QJsonObject{
        {QStringLiteral("id"), s.id >= 0 ? QJsonValue(s.id) : QJsonValue()},
        {QStringLiteral("mode"), Nullable(OutputModeName(s.mode))},
        {QStringLiteral("lineSetting"), Nullable(reader::LineSettingText(s.lineIndex))}};
}

ProvisionView::ProvisionView(CliOutput& output, const QStringList& portNames)
    : out(output), ports(portNames)
{
    // The rate is measured from construction, so time spent before the first reader lowers it.
    clock.start();
}

void ProvisionView::stateChanged(const QString& port, WorkerState state, const QByteArray& serial,
                                 const std::optional<reader::ReaderId>& id)
{
    std::lock_guard<std::mutex> guard(lock);
    const Language l = out.language();
    const QString s = QString::fromLatin1(serial);
    const QString idShown = id ? id->shown() : QString();
    QString text;
    switch (state) {
    case WorkerState::Waiting:
        text = ProvisionText(PtWaiting, l);
        break;
    case WorkerState::Reading:
        text = ProvisionText(PtReading, l).arg(s);
        break;
    case WorkerState::SettingMode:
        text = ProvisionText(PtSettingMode, l).arg(s);
        break;
    case WorkerState::SettingId:
        text = ProvisionText(PtSettingId, l).arg(s, idShown);
        break;
    case WorkerState::SettingLine:
        text = ProvisionText(PtSettingLine, l).arg(s);
        break;
    case WorkerState::Verifying:
        text = ProvisionText(PtVerifying, l).arg(s);
        break;
    case WorkerState::Unplug:
        text = ProvisionText(PtUnplug, l).arg(s, Arrow(), idShown);
        break;
    // Whichever of workerEnded and this state comes first, the port's own reason stays: the return
    // leaves it on the live line, and a later workerEnded overwrites the general text.
    case WorkerState::Ended:
        // A worker that ended for a reason of its own has said it already.
        if (endReasons.contains(port)) return;
        text = ProvisionText(PtEnded, l).arg(runEndText());
        break;
    }
    liveLine[port] = text;
    if (out.json()) {
        if (state == WorkerState::Waiting)
            out.jsonLine({{QStringLiteral("event"), QStringLiteral("waiting")},
                          {QStringLiteral("port"), port}});
        if (const std::optional<ProvisionStep> step = StepOf(state))
            out.jsonLine({{QStringLiteral("event"), QStringLiteral("step")},
                          {QStringLiteral("port"), port},
                          {QStringLiteral("serial"), s},
                          {QStringLiteral("step"), StepName(*step)}});
    }
    redraw();
}

void ProvisionView::readerFound(const QString& port, const QByteArray& serial,
                                const QByteArray& version, const ProvisionSettings& found)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!out.json()) return;
    QJsonObject event{{QStringLiteral("event"), QStringLiteral("found")},
                      {QStringLiteral("port"), port},
                      {QStringLiteral("serial"), QString::fromLatin1(serial)},
                      {QStringLiteral("version"), QString::fromLatin1(version)}};
    // The settings lie flat beside serial and version here, as id, mode and lineSetting; the
    // reader event nests them under found and set instead.
    const QJsonObject settings = SettingsJson(found);
    for (auto it = settings.begin(); it != settings.end(); ++it)
        event.insert(it.key(), it.value());
    out.jsonLine(event);
}

void ProvisionView::readerLogged(const ProvisionRecord& r, const ProvisionNote& note)
{
    std::lock_guard<std::mutex> guard(lock);
    tellReader(r, note, true);
}

void ProvisionView::readerNotLogged(const ProvisionRecord& r, const ProvisionNote& note,
                                    const QString& logError)
{
    std::lock_guard<std::mutex> guard(lock);
    // The outcome is told and counted like any other before the error line, and with JSON both
    // come out: the event with logged false, then this text.
    tellReader(r, note, false);
    // Standard error too: it is where a failing run is looked into.
    const Language l = out.language();
    const QString held =
        ProvisionText(PtNotLogged, l)
            .arg(r.port, QString::fromLatin1(r.serial), r.result.text(),
                 reader::ReaderId::ofValue(r.set.id).shown(), OutputModeText(r.set.mode),
                 reader::LineSettingText(r.set.lineIndex), logError);
    out.endProgress();
    out.error(held);
    redraw();
}

void ProvisionView::tellReader(const ProvisionRecord& r, const ProvisionNote& note, bool logged)
{
    ++handled;
    // Already done counts as success too, and so does a successful reader the log missed, since
    // both callers pass through here. The run keeps its own count for --count.
    if (r.succeeded()) ++succeeded;
    if (out.json()) {
        QJsonObject event{{QStringLiteral("event"), QStringLiteral("reader")},
                          {QStringLiteral("port"), r.port},
                          {QStringLiteral("serial"), QString::fromLatin1(r.serial)},
                          {QStringLiteral("version"), QString::fromLatin1(r.version)},
                          {QStringLiteral("found"), SettingsJson(r.found)},
                          {QStringLiteral("set"), SettingsJson(r.set)},
                          {QStringLiteral("result"), r.result.text()},
                          {QStringLiteral("note"), Nullable(r.note)}};
        // The key is present only when the log write failed; its absence means the line was
        // logged.
        if (!logged) event.insert(QStringLiteral("logged"), false);
        out.jsonLine(event);
        return;
    }
    const Language l = out.language();
    const QString noteShown = ProvisionNoteText(note, l);
    const QString who = r.port + QStringLiteral(": ") + QString::fromLatin1(r.serial);
    QString text;
    if (r.succeeded()) {
        const ProvisionTextId row =
            r.result.kind == ProvisionResult::Kind::Done ? PtDoneLine : PtAlreadyDoneLine;
        text = ProvisionText(row, l).arg(who, Arrow(), reader::ReaderId::ofValue(r.set.id).shown(),
                                         OutputModeText(r.set.mode),
                                         reader::LineSettingText(r.set.lineIndex), Dash());
    } else if (r.result.kind == ProvisionResult::Kind::Skipped) {
        // For COM6, serial AB12CD34 and the note "not in the plan" this reads "COM6: AB12CD34:
        // skipped, not in the plan - unplug it" with the plain dash.
        text = ProvisionText(PtSkippedLine, l).arg(who, noteShown, Dash());
    } else {
        const bool lost = r.result.kind == ProvisionResult::Kind::LostAt;
        text = ProvisionText(lost ? PtLostLine : PtFailedLine, l)
                   .arg(who, StepName(r.result.step), noteShown);
    }
    out.endProgress();
    out.line(text);
    out.bell();
    redraw();
}

void ProvisionView::readerGone(const QString& port, const QByteArray& serial)
{
    std::lock_guard<std::mutex> guard(lock);
    // Without JSON nothing is shown: the live line keeps its text until the port's next state.
    if (out.json())
        out.jsonLine({{QStringLiteral("event"), QStringLiteral("gone")},
                      {QStringLiteral("port"), port},
                      {QStringLiteral("serial"), QString::fromLatin1(serial)}});
}

void ProvisionView::workerEnded(const QString& port, WorkerEnd end,
                                const WorkerEndDetail& detail)
{
    std::lock_guard<std::mutex> guard(lock);
    const QString message = WorkerEndText(end, detail, out.language());
    // The live line and the summary stand beside the port's name already:
    // "COM6: the port is gone: ..." and "COM6 cannot be used: ..." lose it.
    QString shown = message;
    // "COM6 cannot be used: busy" fails the first prefix, since a space and not a colon follows
    // the name, and loses the second, leaving "cannot be used: busy". A message that starts with
    // neither stays whole.
    for (const QString& prefix : {port + QStringLiteral(": "), port + QLatin1Char(' ')}) {
        if (shown.startsWith(prefix)) {
            shown = shown.mid(prefix.size());
            break;
        }
    }
    // Being in this map is what makes a later Ended state keep quiet, and endReason reads the same
    // text for the summary.
    endReasons.insert(port, shown);
    liveLine[port] = ProvisionText(PtEnded, out.language()).arg(shown);
    if (out.json()) {
        out.jsonLine({{QStringLiteral("event"), QStringLiteral("port-ended")},
                      {QStringLiteral("port"), port},
                      {QStringLiteral("reason"), QLatin1String(EndName(end))},
                      {QStringLiteral("message"),
                       WorkerEndText(end, detail, Language::English)}});
    } else if (end == WorkerEnd::IdsUsedUp) {
        // Not a failure: the port has nothing left to do.
        out.note(message);
    } else {
        out.error(message);
    }
    redraw();
}

void ProvisionView::rs485NotCarried(const QString& port, const Rs485Change& change)
{
    std::lock_guard<std::mutex> guard(lock);
    // The worker opens its port anew at every line setting it asks: one notice.
    if (rs485Told.contains(port)) return;
    rs485Told.insert(port);
    const Language language = out.language();
    out.error(Rs485NotCarriedText(port, change, language));
    redraw();
}

void ProvisionView::started(const QString& logPath, int earlierLines, const QByteArray& tornTail)
{
    std::lock_guard<std::mutex> guard(lock);
    const Language l = out.language();
    if (out.json()) {
        QJsonArray names;
        for (const QString& p : std::as_const(ports))
            names.append(p);
        out.jsonLine({{QStringLiteral("event"), QStringLiteral("start")},
                      {QStringLiteral("log"), logPath},
                      {QStringLiteral("ports"), names},
                      {QStringLiteral("earlierLines"), earlierLines}});
    }
    if (!tornTail.isEmpty())
        out.note(ProvisionText(PtLogTornTail, l).arg(QString::fromLatin1(tornTail)));
    // Where it is, in full: the default log is in whatever folder the run
    // was started from.
    const QString shownPath = QDir::toNativeSeparators(QFileInfo(logPath).absoluteFilePath());
    // Chosen by the count of earlier lines, so 0 is worded as new even if a cut-off line was
    // reported just above. Otherwise the count picks the form, with %1 the path and %2 the count.
    out.note(earlierLines > 0
                 ? CountText(LogResumedText, earlierLines, l).arg(shownPath).arg(earlierLines)
                 : ProvisionText(PtLogNew, l).arg(shownPath));
    out.note(ProvisionText(PtStarting, l).arg(ports.join(QStringLiteral(", "))));
}

void ProvisionView::tick()
{
    std::lock_guard<std::mutex> guard(lock);
    redraw();
}

void ProvisionView::followWidth()
{
    std::lock_guard<std::mutex> guard(lock);
    if (out.progressWidthChanged()) redraw();
}

QString ProvisionView::endReason(const QString& port)
{
    std::lock_guard<std::mutex> guard(lock);
    return endReasons.value(port);
}

QString ProvisionView::runEndText() const
{
    const Language l = out.language();
    // Called with the view's lock held, this takes the run's lock inside countReached and
    // logError. The order is view first, then run, so the run must not call its events while
    // holding its own lock. A met count is told before a log error, and without setRun the answer
    // is "interrupted".
    if (run && run->countReached()) return ProvisionText(PtCountReached, l).arg(run->countWanted());
    if (run && !run->logError().isEmpty()) return ProvisionText(PtLogStopped, l);
    return ProvisionText(PtInterrupted, l);
}

void ProvisionView::finished()
{
    std::lock_guard<std::mutex> guard(lock);
    // liveLine stays filled, so a tick or event after this would draw the block again; those calls
    // have to be over by then.
    out.endProgress();
}

void ProvisionView::redraw()
{
    if (!out.showsProgress() || out.json()) return;
    QStringList lines;
    // The order follows the port list, not the map's sorting, and a port with no state yet still
    // gets its line.
    for (const QString& port : std::as_const(ports))
        lines << port.leftJustified(PortColumn) + liveLine.value(port);
    const double minutes = clock.elapsed() / MsPerMinute;
    // Six successes after 90000 ms are 6 / 1.5, shown as 4.0; the check keeps the first instant, 0
    // ms, from dividing by zero.
    const QString rate = QString::number(minutes > 0 ? succeeded / minutes : 0.0, 'f', 1);
    lines << ProvisionText(PtRate, out.language()).arg(succeeded).arg(rate);
    out.progressLines(lines);
}
