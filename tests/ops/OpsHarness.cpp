#include "OpsHarness.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "Beep.h"
#include "Comm.h"
#include "CommandSet.h"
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
    BeepLog().clear();
}

OpsHarness::~OpsHarness()
{
    win.reset();
}

QString OpsHarness::portsDir() const
{
    return simCase.portsDir();
}

QString OpsHarness::settingsPath() const
{
    return simCase.settingsPath();
}

void OpsHarness::writeSettings(int commNo, int baudRateNo, const QString& baudRate,
                               const QString& language)
{
    simCase.storeSettings(commNo, baudRateNo, baudRate, language);
}

QByteArray OpsHarness::settingsFile() const
{
    return simCase.settingsFile();
}

bool OpsHarness::startSim(SimOptions options)
{
    // The reader runs in the tool's process, so it learns from the link the
    // parity that the pty cannot carry, and answers only at its whole line
    // setting, as a real reader does.
    return simCase.startReader(std::move(options), [](const QString& device) {
        const AppliedLine line = LastAppliedLine();
        return line.device == device ? line.line.parity : '\0';
    });
}

SimReader& OpsHarness::reader()
{
    return simCase.reader();
}

QList<QByteArray> OpsHarness::commands() const
{
    return simCase.commands();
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
    simCase.reader().clearLog();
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

PortHolder::PortHolder(const QString& path) : device(OpenPortDevice(path)) {}

PortHolder::~PortHolder()
{
    release();
}

void PortHolder::release()
{
    device.close();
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

ScriptedReader::ScriptedReader(const QString& portsDir, int com,
                               QHash<QByteArray, QByteArray> payloads)
{
    peer.linkInto(portsDir, com);
    peer.answerEach(std::move(payloads));
}
