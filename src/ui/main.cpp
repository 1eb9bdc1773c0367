// The entry point of nxr300-config. Without options it opens the window; the
// options that only print something are answered without a window, and so
// without needing a display.
#include "Application.h"
#include "MessageTable.h"
#include "Module.h"
#include "PinPorts.h"
#include "PortReport.h"
#include "Settings.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <exception>

namespace
{

const QString ProgramName = QStringLiteral("nxr300-config");

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitBadUsage = 2;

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

void printText(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

int usageError(QString message)
{
    if (message.endsWith(QLatin1Char('.'))) message.chop(1);
    printText(stderr, QStringLiteral("%1: %2 (see %1 --help)\n").arg(ProgramName, message));
    return ExitBadUsage;
}

int runWindow(int& argc, char** argv)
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
    return ExitOk;
}

} // namespace

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    // "-platform offscreen" is one option named "platform", as Qt reads it.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Configuration tool for the VELTA NXR300 RFID card reader.\n"
                       "Without options it opens the window. Qt's own options "
                       "(-platform, -style, ...) are handed to the window."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Prints this help and exits."));
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Prints the version and exits."));
    const QCommandLineOption traceOption(
        QStringLiteral("trace"),
        QStringLiteral("Opens the window and logs every port opening and every frame sent and "
                       "received on standard error (the logging category nxr.link)."));
    parser.addOption(helpOption);
    parser.addOption(versionOption);
    const QCommandLineOption portsOption(
        QStringLiteral("ports"),
        QStringLiteral("Prints the COM map: each port's device, what it is, whether it can be "
                       "used and, if not, why and what to do. Opens no window and no port: it "
                       "tells what the system shows without opening one."));
    const QCommandLineOption jsonOption(
        QStringLiteral("json"),
        QStringLiteral("With --ports: prints it as JSON, one object on one line, in English."));
    const QCommandLineOption probeOption(
        QStringLiteral("probe"),
        QStringLiteral("With --ports: opens each port that looks free and closes it again, to "
                       "make sure. Opening a port can reset a board that resets on DTR."));
    const QCommandLineOption pinOption(
        QStringLiteral("pin-ports"),
        QStringLiteral("Writes the COM numbers of this moment into the ports folder as links "
                       "(by the devices' stable names where they have one), so that they no "
                       "longer change with the order adapters are plugged in. Opens no window."));
    const QCommandLineOption forceOption(
        QStringLiteral("force"),
        QStringLiteral("With --pin-ports: replaces the COM links of an existing ports folder."));
    parser.addOption(traceOption);
    parser.addOption(portsOption);
    parser.addOption(jsonOption);
    parser.addOption(probeOption);
    parser.addOption(pinOption);
    parser.addOption(forceOption);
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

    if (!parser.parse(arguments)) return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'")
                              .arg(parser.positionalArguments().constFirst()));

    const bool ports =
        parser.isSet(portsOption) || parser.isSet(jsonOption) || parser.isSet(probeOption);
    const bool pin = parser.isSet(pinOption);
    if (parser.isSet(forceOption) && !pin)
        return usageError(QStringLiteral("--force goes with --pin-ports"));
    if (pin && ports)
        return usageError(QStringLiteral("--pin-ports and --ports are separate runs"));
    const bool optionOnly = parser.isSet(helpOption) || parser.isSet(versionOption) || ports || pin;
    if (!optionOnly) {
        if (parser.isSet(traceOption))
            QLoggingCategory::setFilterRules(QStringLiteral("nxr.link.debug=true"));
        return runWindow(argc, argv);
    }

    // What only prints needs no window system: a core application object.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(ProgramName);
    QCoreApplication::setApplicationVersion(QStringLiteral(NXR_VERSION));
    if (parser.isSet(helpOption)) {
        // Qt's usage line names the program as it was started (its path);
        // the help names it as a user types it.
        QString help = parser.helpText();
        const QString started = QCoreApplication::arguments().value(0);
        const QString usage = QStringLiteral("Usage: ");
        if (!started.isEmpty() && help.startsWith(usage + started))
            help.replace(usage.size(), started.size(), ProgramName);
        printText(stdout, help);
        return ExitOk;
    }
    if (parser.isSet(versionOption)) {
        printText(stdout, ProgramName + QLatin1Char(' ') + QCoreApplication::applicationVersion() +
                              QLatin1Char('\n'));
        return ExitOk;
    }
    if (pin) {
        const PinResult result = PinPorts(parser.isSet(forceOption));
        if (!result.ok) {
            printText(stderr, QStringLiteral("%1: %2\n").arg(ProgramName, result.error));
            return ExitFailed;
        }
        QString text = result.folder + QStringLiteral(":\n");
        for (const PinnedPort& p : result.written)
            text += QStringLiteral("COM%1 -> %2\n").arg(p.commNo).arg(p.target);
        printText(stdout, text);
        return ExitOk;
    }
    // The texts in the language the window was last left in.
    LoadSettings();
    FillMessageTable();
    const PortsReport report = DiagnoseAllPorts(parser.isSet(probeOption));
    if (parser.isSet(jsonOption)) {
        const QByteArray json = PortsJson(report);
        std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
        std::fflush(stdout);
    } else {
        printText(stdout, PortsTable(report, LanguageOf(LanguageNo)));
    }
    return ExitOk;
}
