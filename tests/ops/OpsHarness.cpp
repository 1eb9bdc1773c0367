#include "OpsHarness.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "Beep.h"
#include "Comm.h"
#include "CommandSet.h"
#include "Frame.h"
#include "MessageTable.h"
#include "Module.h"
#include "ui_Module.h"

void InitOpsTests()
{
    static bool done = false;
    if (done) return;
    done = true;
    FillMessageTable();
    SetBeepHook([](unsigned hz, unsigned ms) { BeepLog().append({hz, ms}); });
}

QList<BeepRecord>& BeepLog()
{
    static QList<BeepRecord> log;
    return log;
}

QList<unsigned> BeepFrequencies()
{
    QList<unsigned> out;
    for (const BeepRecord& b : BeepLog())
        out.append(b.frequencyHz);
    return out;
}

OpsHarness::OpsHarness()
{
    hadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    oldConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QDir().mkpath(portsDir());
    BeepLog().clear();
}

OpsHarness::~OpsHarness()
{
    win.reset();
    sim.reset();
    if (hadConfigHome)
        qputenv("XDG_CONFIG_HOME", oldConfigHome);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

QString OpsHarness::portsDir() const
{
    return config.path() + QStringLiteral("/VELTA/ports");
}

QString OpsHarness::settingsPath() const
{
    return config.path() + QStringLiteral("/VELTA/ReaderConfig.json");
}

void OpsHarness::writeSettings(int commNo, int baudRateNo, const QString& baudRate,
                               const QString& language)
{
    QJsonObject o;
    o.insert(QStringLiteral("ScanCommNo"), commNo);
    o.insert(QStringLiteral("ScanBaudRateNo"), baudRateNo);
    o.insert(QStringLiteral("ScanBaudRate"), baudRate);
    o.insert(QStringLiteral("LanguageFlag"), language);
    QFile f(settingsPath());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(QJsonDocument(o).toJson());
}

QByteArray OpsHarness::settingsFile() const
{
    QFile f(settingsPath());
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

bool OpsHarness::startSim(SimOptions options)
{
    options.portsDir = portsDir();
    sim = std::make_unique<SimReader>(options);
    QString error;
    if (!sim->start(&error)) {
        qWarning("simulated reader did not start: %s", qPrintable(error));
        return false;
    }
    return true;
}

QList<QByteArray> OpsHarness::commands() const
{
    return sim ? sim->receivedCommands() : QList<QByteArray>();
}

TfrmModule* OpsHarness::openWindow()
{
    win = std::make_unique<TfrmModule>();
    win->show();
    return win.get();
}

bool OpsHarness::scan()
{
    QTest::mouseClick(win->ui->btnScan, Qt::LeftButton);
    return ReaderFound;
}

bool OpsHarness::startFound(SimOptions options)
{
    if (!startSim(std::move(options))) return false;
    openWindow();
    if (!scan()) return false;
    sim->clearLog();
    BeepLog().clear();
    return true;
}

TextSampler::TextSampler(QLabel* l) : label(l)
{
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [this] {
        if (label && (seen.isEmpty() || seen.last() != label->text())) seen.append(label->text());
    });
    timer.start();
}

TickProbe::TickProbe(std::function<void()> look)
{
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [this, look] {
        ++tickCount;
        look();
    });
    timer.start();
}

CardRunDriver::CardRunDriver(TfrmModule* window, Step s, int timeout)
    : win(window), step(std::move(s)), timeoutMs(timeout)
{
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [this] {
        if (done) return;
        ++tickCount;
        const qint64 ms = clock.elapsed();
        bool finished = false;
        if (ms > timeoutMs) {
            timedOutFlag = true;
            finished = true;
        } else {
            finished = step(ms);
        }
        if (!finished) return;
        done = true;
        if (clickToStop || timedOutFlag) {
            stopClickedFlag = true;
            QTest::mouseClick(win->ui->btnReadCard, Qt::LeftButton);
        }
    });
}

void CardRunDriver::start()
{
    clock.start();
    timer.start();
    QTest::mouseClick(win->ui->btnReadCard, Qt::LeftButton);
    timer.stop();
}

PortHolder::PortHolder(const QString& path) : fd(OpenPortDevice(path)) {}

PortHolder::~PortHolder()
{
    release();
}

void PortHolder::release()
{
    if (fd >= 0) ClosePortDevice(fd);
    fd = -1;
}

QString ColorName(const QColor& c)
{
    return c.name();
}

SimFault NoAnswer(const QByteArray& onlyCommand, int times)
{
    return SimFault{QStringLiteral("no-answer"), 0, onlyCommand, times};
}

SimFault WrongLength(const QByteArray& onlyCommand, int frameLength, int times)
{
    // The whole frame of a reply as the reader gives it: "A00B" 16 bytes,
    // "A00F" with a card 17.
    const int usual = onlyCommand.startsWith(CmdReadCard) ? CardReplyLength : ReaderInfoReplyLength;
    const int difference = frameLength - usual;
    if (difference < 0)
        return SimFault{QStringLiteral("short-reply"), -difference, onlyCommand, times};
    return SimFault{QStringLiteral("long-reply"), difference, onlyCommand, times};
}

SimFault LateReply(const QByteArray& onlyCommand, int ms, int times)
{
    return SimFault{QStringLiteral("late-reply"), ms, onlyCommand, times};
}

int CountOf(const QList<QByteArray>& commands, const QByteArray& text)
{
    return int(commands.count(text));
}

int CountStartingWith(const QList<QByteArray>& commands, const QByteArray& prefix)
{
    int n = 0;
    for (const QByteArray& c : commands)
        n += c.startsWith(prefix) ? 1 : 0;
    return n;
}

ScriptedReader::ScriptedReader(const QString& portsDir, int com, QHash<QByteArray, QByteArray> p)
    : payloads(std::move(p))
{
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0) return;
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        ::close(master);
        master = -1;
        return;
    }
    const QByteArray slavePath = ptsname(master);
    // Keeping one descriptor of the slave open spares the master the hang-up
    // state between the tool's openings.
    slave = ::open(slavePath.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    if (slave >= 0 && tcgetattr(slave, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    link = portsDir + QStringLiteral("/COM") + QString::number(com);
    QFile::remove(link);
    QFile::link(QString::fromLocal8Bit(slavePath), link);
    thread = std::thread([this] { run(); });
}

ScriptedReader::~ScriptedReader()
{
    stopping = true;
    if (thread.joinable()) thread.join();
    QFile::remove(link);
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
}

QList<QByteArray> ScriptedReader::commands() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return received;
}

void ScriptedReader::run()
{
    CommandFrameSplitter splitter;
    while (!stopping) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN)) {
            if (p.revents & (POLLHUP | POLLERR)) usleep(2000);
            continue;
        }
        char buf[256];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) {
            usleep(2000);
            continue;
        }
        for (const CommandFrameSplitter::Piece& piece : splitter.feed(buf, int(n))) {
            if (!piece.isFrame) continue;
            const QByteArray text = ParseCommandFrame(piece.bytes).text;
            {
                std::lock_guard<std::mutex> lock(mutex);
                received.append(text);
            }
            const auto it = payloads.constFind(text);
            if (it == payloads.constEnd()) continue;
            const QByteArray reply = BuildReplyFrame(it.value());
            ssize_t off = 0;
            while (off < reply.size()) {
                const ssize_t w = ::write(master, reply.constData() + off, reply.size() - off);
                if (w <= 0) break;
                off += w;
            }
        }
    }
}
