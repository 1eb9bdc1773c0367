// The entry point of nxr300-config. Without options it opens the window; the
// options that only print something are answered without a window, and so
// without needing a display.
#include "Application.h"
#include "ConfigExitCodes.h"
#include "LocaleCharset.h"
#include "MessageTable.h"
#include "Module.h"
#include "ParentConsole.h"
#include "PinPorts.h"
#include "PortReport.h"
#include "Settings.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <exception>
#include <unistd.h>
#include <variant>

namespace
{

const QString ProgramName = QStringLiteral("nxr300-config");

// PortsTable's width for output that is no terminal: no line is fitted.
constexpr int NotATerminal = 0;

// Qt's own options, read by the window's application object from the same
// command line. The parser accepts them, in their one-dash form as Qt writes
// them, and hands them on untouched; they are left out of --help.
const char* const QtValueOptions[] = {
    "platform",      "platformpluginpath",
    "platformtheme", "plugin",
    "qmljsdebugger", "qwindowgeometry",
    "qwindowicon",   "qwindowtitle",
    "session",       "display",
    "geometry",      "name",
    "title",         "icon",
    "style",         "stylesheet",
};
const char* const QtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

void PrintText(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

int UsageError(QString message)
{
    if (message.endsWith(QLatin1Char('.'))) message.chop(1);
    PrintText(stderr, QStringLiteral("%1: %2 (see %1 --help)\n").arg(ProgramName, message));
    return ConfigExitBadUsage;
}

// The parser with the tool's options and, hidden from the help, Qt's.
class ConfigParser
{
  public:
    ConfigParser();

    const QCommandLineOption helpOption;
    const QCommandLineOption versionOption;
    const QCommandLineOption traceOption;
    const QCommandLineOption portsOption;
    const QCommandLineOption jsonOption;
    const QCommandLineOption probeOption;
    const QCommandLineOption pinOption;
    const QCommandLineOption forceOption;
    QCommandLineParser parser;
};

ConfigParser::ConfigParser()
    : helpOption({QStringLiteral("h"), QStringLiteral("help")},
                 QStringLiteral("Prints this help and exits.")),
      versionOption({QStringLiteral("v"), QStringLiteral("version")},
                    QStringLiteral("Prints the version and exits.")),
      traceOption(
          QStringLiteral("trace"),
          QStringLiteral("Opens the window and logs every port opening and every frame sent and "
                         "received on standard error (the logging category nxr.link).")),
      portsOption(
          QStringLiteral("ports"),
          QStringLiteral("Prints the COM map: each port's device, what it is, whether it can be "
                         "used and, if not, why and what to do. Opens no window and no port: it "
                         "tells what the system shows without opening one.")),
      jsonOption(
          QStringLiteral("json"),
          QStringLiteral("With --ports: prints it as JSON, one object on one line, in English.")),
      probeOption(
          QStringLiteral("probe"),
          QStringLiteral("With --ports: opens each port that looks free and closes it again, to "
                         "make sure. Opening a port can reset a board that resets on DTR.")),
      pinOption(
          QStringLiteral("pin-ports"),
          QStringLiteral("Writes the COM numbers of this moment into the ports folder as links "
                         "(by the devices' stable names where they have one), so that they no "
                         "longer change with the order adapters are plugged in. Opens no window.")),
      forceOption(
          QStringLiteral("force"),
          QStringLiteral("With --pin-ports: replaces the COM links of an existing ports folder."))
{
    // "-platform offscreen" is one option named "platform", as Qt reads it.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Configuration tool for the VELTA NXR300 RFID card reader.\n"
                       "Without options it opens the window. Qt's own options "
                       "(-platform, -style, ...) are handed to the window."));
    for (const QCommandLineOption* option :
         {&helpOption, &versionOption, &traceOption, &portsOption, &jsonOption, &probeOption})
        parser.addOption(*option);
    // Windows' COM numbers are the system's own: there is no ports folder to
    // pin them in, and --pin-ports says so when given.
    for (const QCommandLineOption* option : {&pinOption, &forceOption}) {
        QCommandLineOption shown = *option;
#ifdef Q_OS_WIN
        shown.setFlags(QCommandLineOption::HiddenFromHelp);
#endif
        parser.addOption(shown);
    }
    for (const char* name : QtValueOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : QtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// What the command line asks for.
struct ConfigRequest {
    enum class Action { Window, Help, Version, PinPorts, Ports };
    Action action = Action::Window;
    bool trace = false; // Window
    bool force = false; // PinPorts
    bool json = false;  // Ports
    bool probe = false; // Ports
};

// The request, or the usage error's message.
std::variant<ConfigRequest, QString> ReadRequest(ConfigParser& p, const QStringList& arguments)
{
    const QCommandLineParser& parser = p.parser;
    if (!p.parser.parse(arguments)) return parser.errorText();
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("unexpected argument '%1'")
            .arg(parser.positionalArguments().constFirst());

    ConfigRequest request;
    const bool ports =
        parser.isSet(p.portsOption) || parser.isSet(p.jsonOption) || parser.isSet(p.probeOption);
    const bool pin = parser.isSet(p.pinOption);
    if (parser.isSet(p.forceOption) && !pin) return QStringLiteral("--force goes with --pin-ports");
    if (pin && ports) return QStringLiteral("--pin-ports and --ports are separate runs");
    if (parser.isSet(p.helpOption))
        request.action = ConfigRequest::Action::Help;
    else if (parser.isSet(p.versionOption))
        request.action = ConfigRequest::Action::Version;
    else if (pin)
        request.action = ConfigRequest::Action::PinPorts;
    else if (ports)
        request.action = ConfigRequest::Action::Ports;
    request.trace = parser.isSet(p.traceOption);
    request.force = parser.isSet(p.forceOption);
    request.json = parser.isSet(p.jsonOption);
    request.probe = parser.isSet(p.probeOption);
    return request;
}

int RunWindow(int& argc, char** argv)
{
    FillMessageTable();
    TApplication app(argc, argv);
    try {
        // The task bar names the program by this title, in every language.
        QApplication::setApplicationName(ApplicationTitle);
        QGuiApplication::setDesktopFileName(QStringLiteral("example.velta.NXR300Config"));
        TfrmModule window;
        window.show();
        app.exec();
    } catch (const std::exception& e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowException(QStringLiteral("Unknown exception"));
    }
    return ConfigExitOk;
}

int PrintHelp(const QCommandLineParser& parser)
{
    // Qt's usage line names the program as it was started (its path);
    // the help names it as a user types it.
    QString help = parser.helpText();
    const QString started = QCoreApplication::arguments().value(0);
    const QString usage = QStringLiteral("Usage: ");
    if (!started.isEmpty() && help.startsWith(usage + started))
        help.replace(usage.size(), started.size(), ProgramName);
    PrintText(stdout, help);
    return ConfigExitOk;
}

int PinPortsNow(bool force)
{
    const PinResult result = PinPorts(force);
    if (!result.ok) {
        PrintText(stderr, QStringLiteral("%1: %2\n").arg(ProgramName, result.error));
        return ConfigExitFailed;
    }
    QString text = result.folder + QStringLiteral(":\n");
    for (const PinnedPort& p : result.written)
        text += QStringLiteral("COM%1 -> %2\n").arg(p.commNo).arg(p.target);
    PrintText(stdout, text);
    return ConfigExitOk;
}

int PrintPorts(bool json, bool probe)
{
    LoadSettings();
    FillMessageTable();
    // While the servers of network ports are asked, a line on a terminal
    // counts their answers; it goes again before the list is printed.
    const bool terminal = IsTerminal(STDERR_FILENO);
    const Language language = LanguageOf(LanguageNo);
    bool progressShown = false;
    // The table in the language the window was last left in, not fitted to
    // a terminal.
    const PortsListing listing =
        ListPorts(probe, json, language, NotATerminal, [&](int checked, int total) {
            if (!terminal) return;
            const QString line =
                MessageRow(RowPortsNetworkChecked, language).arg(checked).arg(total);
            PrintText(stderr, QStringLiteral("\r\033[K") + line);
            progressShown = true;
        });
    if (progressShown) PrintText(stderr, QStringLiteral("\r\033[K"));
    if (listing.json) {
        std::fwrite(listing.jsonText.constData(), 1, static_cast<size_t>(listing.jsonText.size()),
                    stdout);
        std::fflush(stdout);
    } else {
        PrintText(stdout, listing.table);
    }
    return ConfigExitOk;
}

} // namespace

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    ConfigParser parser;
    const auto reading = ReadRequest(parser, arguments);
    if (const auto* error = std::get_if<QString>(&reading)) {
        UseParentConsole();
        return UsageError(*error);
    }
    const ConfigRequest& request = std::get<ConfigRequest>(reading);
    if (request.action == ConfigRequest::Action::Window) {
        if (request.trace) QLoggingCategory::setFilterRules(QStringLiteral("nxr.link.debug=true"));
        return RunWindow(argc, argv);
    }
    // What only prints is read where the program was started.
    UseParentConsole();

    // What only prints needs no window system: a core application object.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(ProgramName);
    QCoreApplication::setApplicationVersion(QStringLiteral(NXR_VERSION));
    switch (request.action) {
    case ConfigRequest::Action::Help:
        return PrintHelp(parser.parser);
    case ConfigRequest::Action::Version:
        PrintText(stdout, ProgramName + QLatin1Char(' ') + QCoreApplication::applicationVersion() +
                              QLatin1Char('\n'));
        return ConfigExitOk;
    case ConfigRequest::Action::PinPorts:
        return PinPortsNow(request.force);
    case ConfigRequest::Action::Ports:
    case ConfigRequest::Action::Window:
        break;
    }
    return PrintPorts(request.json, request.probe);
}
