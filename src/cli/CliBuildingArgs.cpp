/*
 * Turns the command-line options of survey, report and enroll into fields of the request, or into
 * a usage error in the caller's language. ReadBuildingOptions copies the shared options first,
 * then refuses clashing file paths, and last applies what survey or report needs of its own.
 * Survey's ports go through ReadPortList, which other callers can use too. An empty optional means
 * success. On an error the request may already be partly filled, so the caller must drop it.
 */
#include "CliBuildingArgs.h"

#include "CliText.h"
#include "CliValues.h"
#include "ExitCodes.h"

#include <QFileInfo>

const char* const SiteHelp =
    "survey: a CSV file of place,port[,serial][,id][,mode][,line]: the ports to read and what "
    "each reader should be.";
// Both numbers are plain text here: the upper one must be changed together with MostJobs.
const char* const JobsHelp = "survey: how many ports are read at once (default 32, at most 256).";
const char* const CsvHelp = "survey, report: the result as a CSV file too.";
const char* const HtmlHelp =
    "survey, report: the report as one self-contained HTML file, printable on A4.";
// The default name is only told here: without --out, request.outPath stays empty.
const char* const OutHelp =
    "enroll: the CSV file the cards are appended to (default cards.csv in the current folder).";
const char* const RepeatHelp =
    "enroll: a card held again is listed again, with a number of its own.";

// The help texts pass through QLatin1String, so they must stay within Latin-1.
BuildingOptions::BuildingOptions()
    : site(QStringLiteral("site"), QLatin1String(SiteHelp), QStringLiteral("FILE")),
      jobs(QStringLiteral("jobs"), QLatin1String(JobsHelp), QStringLiteral("N")),
      csv(QStringLiteral("csv"), QLatin1String(CsvHelp), QStringLiteral("FILE")),
      html(QStringLiteral("html"), QLatin1String(HtmlHelp), QStringLiteral("FILE")),
      out(QStringLiteral("out"), QLatin1String(OutHelp), QStringLiteral("FILE")),
      repeat(QStringLiteral("repeat"), QLatin1String(RepeatHelp))
{
}

namespace
{

// Inclusive: 256 is accepted, 257 refused.
constexpr int MostJobs = 256;

// Each value is a row number in ArgTexts, so both must keep the same order. A value added without
// its row still compiles and leaves null pointers there.
enum BuildingArgText { BaBadJobs, BaNoSurveyPorts, BaNoLog, BaSamePath, BaSiteAndPorts, BaCount };
// English, simplified Chinese, traditional Chinese.
// clang-format off
const char16_t* const ArgTexts[BaCount][LanguageCount] = {
    {u"--jobs takes a number 1-%2, not \"%1\"", u"--jobs 须为 1-%2 的数字, 而非 \"%1\"", u"--jobs 須為 1-%2 的數字, 而非 \"%1\""},
    {u"survey needs the ports: --site FILE, --port (repeated) or --all-ports", u"survey 需要通讯埠: --site FILE, --port (可重复) 或 --all-ports", u"survey 需要通訊埠: --site FILE, --port (可重複) 或 --all-ports"},
    {u"report needs one or more provisioning logs: --log FILE", u"report 需要一个或多个记录档: --log FILE", u"report 需要一個或多個記錄檔: --log FILE"},
    {u"--%1 and --%2 name the same file", u"--%1 与 --%2 指向同一个档案", u"--%1 與 --%2 指向同一個檔案"},
    {u"--site names the ports: not with --%1", u"--site 已列出通讯埠: 不能与 --%1 同用", u"--site 已列出通訊埠: 不能與 --%1 同用"},
};
// clang-format on

QString ArgText(BuildingArgText id, Language language)
{
    return QString::fromUtf16(ArgTexts[id][LanguageNoOf(language)]);
}

CliUsageError UsageError(const QString& message)
{
    return CliUsageError{message, ExitBadUsage};
}

// Compares absolute paths, so with /tmp as the current folder "a.csv" and "/tmp/a.csv" are the
// same. The files need not exist yet. An empty path means the option was not given and matches
// nothing, not even another empty one.
bool SameFile(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty()) return false;
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

// Accepts exactly one source of ports: a site file, --all-ports, or one or more --port.
std::optional<CliUsageError> ReadSurveyOptions(const CliParser& p, CliRequest& request,
                                               Language language)
{
    const QCommandLineParser& parser = p.parser;
    if (const auto f = ReadPortList(p, &request.ports, language)) return f;
    request.allPorts = parser.isSet(p.allPortsOption);
    request.sitePath = parser.value(p.building.site);
    if (request.allPorts && !request.ports.isEmpty())
        return UsageError(CliText(TextOptionsClash, language)
                              .arg(QStringLiteral("all-ports"), QStringLiteral("port")));
    // The check above has ruled out --all-ports together with --port, so one name is enough to
    // tell what clashes with --site.
    if (!request.sitePath.isEmpty() && (request.allPorts || !request.ports.isEmpty()))
        return UsageError(
            ArgText(BaSiteAndPorts, language)
                .arg(request.allPorts ? QStringLiteral("all-ports") : QStringLiteral("port")));
    if (request.sitePath.isEmpty() && !request.allPorts && request.ports.isEmpty())
        return UsageError(ArgText(BaNoSurveyPorts, language));
    // Without --jobs, request.jobs keeps the value it came with.
    if (parser.isSet(p.building.jobs)) {
        bool ok = false;
        request.jobs = parser.value(p.building.jobs).toInt(&ok);
        // "abc" fails the conversion, "0" and "257" fail the range; the message quotes the text as
        // typed.
        if (!ok || request.jobs < 1 || request.jobs > MostJobs)
            return UsageError(
                ArgText(BaBadJobs, language).arg(parser.value(p.building.jobs)).arg(MostJobs));
    }
    return std::nullopt;
}

} // namespace

std::optional<CliUsageError> ReadPortList(const CliParser& p, QList<reader::ReaderPort>* ports,
                                          Language language)
{
    for (const QString& text : p.parser.values(p.portOption)) {
        const std::optional<reader::ReaderPort> port = ParsePort(text);
        if (!port) return UsageError(CliText(TextBadPort, language).arg(text));
        // Compares the parsed number and device, not the typed text, so two spellings that parse
        // alike count as a repeat. Ports already in the list when called count as well.
        for (const reader::ReaderPort& earlier : std::as_const(*ports)) {
            if (earlier.commNo == port->commNo && earlier.device == port->device)
                return UsageError(CliText(TextPortTwice, language).arg(port->name()));
        }
        ports->append(*port);
    }
    return std::nullopt;
}

// invocation.command must be set, as it is dereferenced at once. For other commands the invocation
// is left untouched.
std::optional<CliUsageError> ReadBuildingOptions(const CliParser& p, CliInvocation& invocation,
                                                 Language language)
{
    const Command command = invocation.command->command;
    if (command != Command::Survey && command != Command::Report && command != Command::Enroll)
        return std::nullopt;
    const QCommandLineParser& parser = p.parser;
    CliRequest& request = invocation.request;
    invocation.json = parser.isSet(p.jsonOption);
    request.logPaths = parser.values(p.logOption);
    request.csvPath = parser.value(p.building.csv);
    request.htmlPath = parser.value(p.building.html);
    request.outPath = parser.value(p.building.out);
    request.repeat = parser.isSet(p.building.repeat);
    // Each output replaces its file when it is finished, so with a shared path the HTML would
    // overwrite the CSV.
    if (SameFile(request.csvPath, request.htmlPath))
        return UsageError(
            ArgText(BaSamePath, language).arg(QStringLiteral("csv"), QStringLiteral("html")));
    // A log is input and must not be replaced by a result: --log run.csv with --csv ./run.csv is
    // refused.
    for (const QString& log : std::as_const(request.logPaths)) {
        for (const QString& written : {request.csvPath, request.htmlPath}) {
            // A match means written is not empty, and the two outputs are known to differ, so
            // comparing with csvPath is enough to name the right option.
            if (SameFile(log, written))
                return UsageError(ArgText(BaSamePath, language)
                                      .arg(QStringLiteral("log"), written == request.csvPath
                                                                      ? QStringLiteral("csv")
                                                                      : QStringLiteral("html")));
        }
    }
    // For survey the logs are optional, while report has nothing to work from without one.
    if (command == Command::Survey) return ReadSurveyOptions(p, request, language);
    if (command == Command::Report && request.logPaths.isEmpty())
        return UsageError(ArgText(BaNoLog, language));
    return std::nullopt;
}
