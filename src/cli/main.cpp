// nxr300: the reader operations of nxr300-config from the command line, for
// scripts and for machines without a desktop. No window system is needed.
#include "CliArguments.h"
#include "CliCommandEnd.h"
#include "CliCommandTable.h"
#include "CliCommands.h"
#include "CliHelp.h"
#include "CliOutput.h"
#include "CliText.h"
#include "Comm.h"
#include "ExitCodes.h"
#include "LocaleCharset.h"
#include "MessageTable.h"
#include "Settings.h"
#include "StopSignals.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace
{

const QString ProgramName = QStringLiteral("nxr300");

// The C library's English description of an errno value.
QString EnglishErrorText(int error)
{
#ifdef _WIN32
    // The Windows C library has only English descriptions.
    return QString::fromLatin1(std::strerror(error));
#else
    return QString::fromLatin1(strerrordesc_np(error));
#endif
}

// False when not all of it could be written (errno tells why).
bool WriteAll(int fd, const QString& text)
{
    const QByteArray bytes = ToLocaleCharset(text);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// Standard output that took nothing or not all: the result is lost, which a
// script must learn from the exit code.
int TellOutputLost(Language language, int error)
{
    // The C library's English description: its translated one would come in
    // the locale's character set, which is converted only on the way out.
    WriteAll(STDERR_FILENO,
             QStringLiteral("%1: %2: %3\n")
                 .arg(ProgramName, CliText(TextOutputLost, language), EnglishErrorText(error)));
    return ExitNoReader;
}

// Text that is the result itself (help, version) on standard output.
int PrintResult(Language language, const QString& text)
{
    if (!WriteAll(STDOUT_FILENO, text)) return TellOutputLost(language, errno);
    return ExitDone;
}

// "nxr300: message (see nxr300 --help)" on standard error.
int TellUsageError(const CliUsageError& error, Language language)
{
    WriteAll(STDERR_FILENO, QStringLiteral("%1: %2 (%3)\n")
                                .arg(ProgramName, error.message, CliText(TextSeeHelp, language)));
    return error.exitCode;
}

int RunCommand(const CliInvocation& invocation, CliOutput& out)
{
    const CommandEnd end = invocation.command->run(invocation, out);
    return ProgramExitCode(invocation.command->command, end, StopSignal());
}

// The help, the version, or the command with its output and stop signals; a
// result that could not be written is a failure of its own.
// The ports' stored RS485 modes, with --rs485 over them for this run: for
// the ports given, or for every port when none is.
void SetRunRs485Requests(const CliRequest& request)
{
    QHash<QString, Rs485Request> requests;
    for (auto it = Rs485Ports.cbegin(); it != Rs485Ports.cend(); ++it)
        requests.insert(it.key(), Rs485RequestOf(it.value()));
    if (request.rs485) {
        QList<reader::ReaderPort> given = request.ports;
        if (request.port && given.isEmpty()) given.append(*request.port);
        if (given.isEmpty()) requests.insert(QString(), *request.rs485);
        for (const reader::ReaderPort& port : std::as_const(given))
            requests.insert(port.name(), *request.rs485);
    }
    SetRs485Requests(requests);
}

// --keep-rs485 after a command that succeeded: the port's mode stored.
int KeepRs485(const CliRequest& request, CliOutput& out)
{
    const QString name = request.port ? request.port->name() : request.ports.value(0).name();
    const QString mode = Rs485RequestName(*request.rs485);
    if (!StoreRs485Port(name, mode)) {
        out.error(CliText(TextRs485NotKept, out.language()).arg(name));
        return ExitNoReader;
    }
    out.note(CliText(TextRs485Kept, out.language()).arg(name, mode));
    return ExitDone;
}

int Dispatch(const CliInvocation& invocation, const CliParser& parser, Language language)
{
    switch (invocation.action) {
    case CliInvocation::Action::Help:
        return PrintResult(language, invocation.command ? CommandHelp(*invocation.command, parser)
                                                        : ProgramHelp(parser));
    case CliInvocation::Action::Version:
        return PrintResult(language, ProgramName + QLatin1Char(' ') +
                                         QCoreApplication::applicationVersion() +
                                         QLatin1Char('\n'));
    case CliInvocation::Action::Run:
        break;
    }
    if (invocation.trace) QLoggingCategory::setFilterRules(QStringLiteral("nxr.link.debug=true"));
    InstallStopSignals();
    CliOutput out(invocation.json, invocation.quiet, language);
    SetRunRs485Requests(invocation.request);
    int exitCode = RunCommand(invocation, out);
    if (exitCode == ExitDone && invocation.request.keepRs485)
        exitCode = KeepRs485(invocation.request, out);

    if (out.outputError() != 0) {
        // A reader of the cards that has read enough (read-cards | head) ends
        // the run as Ctrl-C does; any other lost output is a failure.
        const bool closedPipe = out.outputError() == EPIPE;
        if (!(closedPipe && invocation.command->command == Command::ReadCards)) {
            const int lost = TellOutputLost(language, out.outputError());
            // A command that failed keeps its own code, which says more.
            return exitCode == ExitDone ? lost : exitCode;
        }
    }
    return exitCode;
}

} // namespace

int main(int argc, char* argv[])
{
    ReadLocaleCharset();
    QuietQtLocaleWarning();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(ProgramName);
    QCoreApplication::setApplicationVersion(QStringLiteral(NXR_VERSION));

    FillMessageTable();
    LoadSettings();
    // The locale decides the language here; the window's stored choice is the window's.
    const Language language = LocaleLanguage();

    CliParser parser(Commands());
    const auto reading = ReadRequest(parser, QCoreApplication::arguments(), language);
    if (const auto* error = std::get_if<CliUsageError>(&reading))
        return TellUsageError(*error, language);
    return Dispatch(std::get<CliInvocation>(reading), parser, language);
}
