// nxr300-sim: one simulated NXR300 reader on a pseudo-terminal, linked as COMn
// into the ports folder. Cards typed on standard input (one hex number a line)
// are held to the reader. It runs until SIGINT, SIGTERM or SIGHUP and removes
// its links on the way out.
#include "SimPorts.h"
#include "SimReader.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>

#include <csignal>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace
{

constexpr int ExitBadUsage = 2;

std::mutex outputLock;

void PrintLine(const QString& line)
{
    std::lock_guard lock(outputLock);
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int UsageError(const QString& message)
{
    std::fprintf(stderr, "nxr300-sim: %s (see --help)\n", qPrintable(message));
    return ExitBadUsage;
}

bool ToNumber(const QString& text, int* value)
{
    bool ok = false;
    *value = text.toInt(&ok, 10);
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nxr300-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A simulated NXR300 card reader on a pseudo-terminal, linked as COM<N> "
                       "into the ports folder. Card numbers typed on standard input, one per "
                       "line, are held to the reader. Every frame received and sent is logged "
                       "on standard output. Ends on SIGINT or SIGTERM and removes its links."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Shows this help and the fault names."));
    const QCommandLineOption portsOption(
        QStringLiteral("ports"),
        QStringLiteral("The ports folder (default: %1).").arg(SimReader::defaultPortsDir()),
        QStringLiteral("DIR"));
    const QCommandLineOption comOption(QStringLiteral("com"),
                                       QStringLiteral("The reader's port number (default 1)."),
                                       QStringLiteral("N"));
    const QCommandLineOption lineOption(
        QStringLiteral("line"),
        QStringLiteral("Line-setting index 0-11 (default 5, 19200 baud). A pseudo-terminal "
                       "carries no parity, so this reader answers at the speed of its line "
                       "setting whatever parity the tool sets: one at \"9600,e,8,1\" also "
                       "answers at \"9600,n,8,1\", which a real reader would not."),
        QStringLiteral("INDEX"));
    const QCommandLineOption idOption(
        QStringLiteral("id"), QStringLiteral("Reader ID 0-99 (default 1)."), QStringLiteral("N"));
    const QCommandLineOption serialOption(
        QStringLiteral("serial"), QStringLiteral("Serial number, 8 characters (default 12345678)."),
        QStringLiteral("TEXT"));
    const QCommandLineOption versionOption(QStringLiteral("version"),
                                           QStringLiteral("Version text (default 03.20-01)."),
                                           QStringLiteral("TEXT"));
    const QCommandLineOption modeOption(
        QStringLiteral("mode"),
        QStringLiteral("Output mode, Wiegand format, RS485 format: three digits (default 001)."),
        QStringLiteral("DDD"));
    const QCommandLineOption cardOption(
        QStringLiteral("card"),
        QStringLiteral("A card number (8 hex digits) held to the reader; may repeat."),
        QStringLiteral("HEX"));
    const QCommandLineOption cardEveryOption(
        QStringLiteral("card-every"),
        QStringLiteral("Hold a new card to the reader every MS milliseconds, numbered "
                       "00000001, 00000002 and on; each is taken away when the next comes."),
        QStringLiteral("MS"));
    const QCommandLineOption emptyOption(
        QStringLiteral("empty"),
        QStringLiteral("Another port COM<N> with no reader on it; may repeat."),
        QStringLiteral("N"));
    const QCommandLineOption faultOption(
        QStringLiteral("fault"),
        QStringLiteral("A fault, NAME[:ARG][@COMMAND][*TIMES]: only for commands starting with "
                       "COMMAND, only for the first TIMES replies; may repeat."),
        QStringLiteral("FAULT"));
    parser.addOptions({helpOption, portsOption, comOption, lineOption, idOption, serialOption,
                       versionOption, modeOption, cardOption, cardEveryOption, emptyOption,
                       faultOption});

    if (!parser.parse(QCoreApplication::arguments())) return UsageError(parser.errorText());
    if (parser.isSet(helpOption)) {
        const QString help = parser.helpText() + QStringLiteral("\nFaults:\n") +
                             SimReader::faultHelp() +
                             QStringLiteral("\nExample: --fault no-answer@A00C*1 leaves the first "
                                            "A00C unanswered.\n");
        std::fputs(qPrintable(help), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return UsageError(QStringLiteral("unexpected argument \"%1\"")
                              .arg(parser.positionalArguments().constFirst()));

    SimOptions o;
    auto number = [&](const QCommandLineOption& opt, int* out) {
        if (!parser.isSet(opt)) return true;
        return ToNumber(parser.value(opt), out);
    };
    if (parser.isSet(portsOption)) o.portsDir = parser.value(portsOption);
    if (!number(comOption, &o.com)) return UsageError(QStringLiteral("--com needs a number"));
    if (!number(lineOption, &o.line))
        return UsageError(QStringLiteral("--line needs a number 0-11"));
    if (!number(idOption, &o.id)) return UsageError(QStringLiteral("--id needs a number 0-99"));
    if (!number(cardEveryOption, &o.cardEveryMs))
        return UsageError(QStringLiteral("--card-every needs a number of milliseconds"));
    if (parser.isSet(serialOption)) o.serial = parser.value(serialOption).toLatin1();
    if (parser.isSet(versionOption)) o.version = parser.value(versionOption).toLatin1();
    if (parser.isSet(modeOption)) o.mode = parser.value(modeOption).toLatin1();
    for (const QString& c : parser.values(cardOption))
        o.cards.append(c.toLatin1());
    for (const QString& e : parser.values(emptyOption)) {
        int n = 0;
        if (!ToNumber(e, &n)) return UsageError(QStringLiteral("--empty needs a number"));
        o.emptyPorts.append(n);
    }
    for (const QString& f : parser.values(faultOption)) {
        SimFault fault;
        QString error;
        if (!SimReader::parseFault(f, &fault, &error)) return UsageError(error);
        o.faults.append(fault);
    }
    QString error;
    if (!SimReader::checkOptions(o, &error)) return UsageError(error);

    // The stopSignals are taken through a descriptor; blocked before the reader's
    // thread exists, so that it inherits the mask and never takes one itself.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const int sigFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (sigFd < 0) {
        std::perror("nxr300-sim: signalfd");
        return 1;
    }

    // A ports folder, once there, takes the place of the automatic map for
    // every program of the tool: the folders made here go again at the end.
    if (o.portsDir.isEmpty()) {
        o.portsDir = SimReader::defaultPortsDir();
        PrintLine(QStringLiteral("ports folder %1 (--ports chooses another)").arg(o.portsDir));
    }
    const QStringList madeFolders = MakeFolders(o.portsDir);
    SimReader reader(o);
    reader.setLogFunction(PrintLine);
    if (!reader.start(&error)) {
        std::fprintf(stderr, "nxr300-sim: %s\n", qPrintable(error));
        RemoveMadeFolders(madeFolders);
        return 1;
    }
    PrintLine(QStringLiteral("COM%1 -> %2: reader ID %3, serial %4, version %5, mode %6, "
                             "line setting %7 (%8 baud)")
                  .arg(o.com)
                  .arg(reader.devicePath(o.com))
                  .arg(o.id, 2, 10, QLatin1Char('0'))
                  .arg(QString::fromLatin1(o.serial), QString::fromLatin1(o.version),
                       QString::fromLatin1(o.mode))
                  .arg(o.line)
                  .arg(SimReader::baudOfLine(o.line)));
    for (int e : std::as_const(o.emptyPorts))
        PrintLine(QStringLiteral("COM%1 -> %2: no reader").arg(e).arg(reader.devicePath(e)));

    QByteArray pending;
    bool stdinOpen = true;
    for (;;) {
        pollfd fds[2] = {{sigFd, POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            [[maybe_unused]] ssize_t r = ::read(sigFd, &info, sizeof info);
            break;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[256];
            const ssize_t n = ::read(0, buf, sizeof buf);
            if (n <= 0) {
                stdinOpen = false; // cards can still come from --card-every
                continue;
            }
            pending.append(buf, static_cast<int>(n));
            qsizetype nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                const QByteArray card = pending.left(nl).trimmed();
                pending.remove(0, nl + 1);
                if (card.isEmpty()) continue;
                const bool hex = std::all_of(card.begin(), card.end(), [](char c) {
                    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                });
                if (card.size() == 8 && hex) {
                    reader.presentCard(card);
                    PrintLine(QStringLiteral("card %1 held to the reader")
                                  .arg(QString::fromLatin1(card.toUpper())));
                } else {
                    std::fprintf(stderr, "nxr300-sim: \"%s\" is not a card number (8 hex digits)\n",
                                 card.constData());
                }
            }
            if (pending.size() > 4096) pending.clear();
        }
    }
    reader.stop();
    RemoveMadeFolders(madeFolders);
    ::close(sigFd);
    return 0;
}
