// The simulated reader's thread and its public face. The answers, the faults
// and the ports live in SimAnswers, SimFaults and SimPorts.
#include "SimReader.h"

#include "CommandSet.h"
#include "Frame.h"
#include "SimAnswers.h"
#include "SimFaults.h"
#include "SimPorts.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace
{

// Cards waiting beyond this are not queued: a tool that stops polling must not
// make the reader grow without end.
constexpr int MaxCardsWaiting = 256;
// While nobody holds the slave, the master reports a hang-up at once on every
// poll; the reader looks again after this pause instead of spinning.
constexpr auto HangUpPause = 3ms;
// An endless stream ends when the tool has taken nothing for this long.
constexpr auto StreamStallLimit = 500ms;
constexpr int MaxVersionLength = 64;
constexpr int MaxComNumber = 255;

QString EscapeBytes(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        switch (b) {
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        default:
            if (b >= 0x20 && b < 0x7F)
                out += QLatin1Char(c);
            else
                out += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
        }
    }
    return out;
}

bool IsPrintable(const QByteArray& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

bool IsHex8(const QByteArray& text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{8}$"));
    return re.match(QString::fromLatin1(text)).hasMatch();
}

} // namespace

struct SimReader::Private {
    SimOptions options; // the ports and the card period; the reader's own state is below
    LogFunction logFn;
    ParitySource paritySource;

    mutable std::mutex m;
    mutable std::condition_variable changed;
    SimReaderState state;
    std::vector<ActiveSimFault> faults;
    QList<SimReceived> rxLog;
    QList<QByteArray> txLog;
    bool unplugged = false;
    bool unplugRequest = false;

    std::vector<SimPort> ports;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};
    int wake[2] = {-1, -1};
    Clock::time_point t0;
    Clock::time_point nextCard;
    quint32 cardCounter = 0;
    QByteArray lastPeriodicCard; // the last card of --card-every, while it may still wait

    CommandFrameSplitter splitter; // the command frame being received

    qint64 nowMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    }
    void log(int baud, const char* dir, const QString& what) const
    {
        if (logFn) {
            logFn(QStringLiteral("%1 %2 %3 %4")
                      .arg(nowMs(), 8)
                      .arg(baud, 6)
                      .arg(QLatin1String(dir), what));
        }
    }
    int lineBaud() const
    {
        std::lock_guard lock(m);
        return LineSettingBaud(state.line);
    }
    // The parity letter of the reader's line setting ("9600,e,8,1": e).
    char lineParity() const
    {
        std::lock_guard lock(m);
        const QByteArray entry(BaudRateList[state.line]);
        return entry.at(entry.indexOf(',') + 1);
    }
    SimPort* readerPort() { return ports.empty() || !ports[0].reader ? nullptr : &ports[0]; }
    bool writeAll(SimPort& p, const QByteArray& bytes)
    {
        return SimWriteAll(p, bytes, stopping, StreamStallLimit);
    }

    void run();
    void drain(SimPort& p);
    void feed(SimPort& p, const char* data, int n);
    void handleFrame(SimPort& p, const QByteArray& f);
    bool sleepMs(int ms);
    void stream(SimPort& p, int limitMs);
    void doUnplug();
    void wakeUp();
};

void SimReader::Private::wakeUp()
{
    const char c = 1;
    [[maybe_unused]] ssize_t r = ::write(wake[1], &c, 1);
}

bool SimReader::Private::sleepMs(int ms)
{
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!stopping) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return true;
        pollfd pfd{wake[0], POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left)) > 0) {
            // An unplug request stays flagged and is handled once the reply is out.
            char buf[64];
            while (::read(wake[0], buf, sizeof buf) > 0) {
            }
        }
    }
    return false;
}

void SimReader::Private::stream(SimPort& p, int limitMs)
{
    const int baud = SimSlaveBaud(p);
    log(baud, "tx", QStringLiteral("\\n0123456789ABCDEF... (a stream without end)"));
    QByteArray chunk;
    for (int i = 0; i < 16; ++i)
        chunk += "0123456789ABCDEF";
    const auto until = Clock::now() + std::chrono::milliseconds(limitMs);
    qint64 sent = 0;
    const char* why = "the reader stopped";
    QByteArray bytes = QByteArray(1, '\n') + chunk;
    while (!stopping) {
        if (Clock::now() >= until) {
            why = "its time ran out";
            break;
        }
        pollfd pfd{p.master, POLLOUT, 0};
        ::poll(&pfd, 1, 0);
        if (pfd.revents & (POLLHUP | POLLERR)) {
            why = "the port was closed";
            break;
        }
        if (!writeAll(p, bytes)) {
            why = SimHungUp(p) ? "the port was closed" : "the tool stopped reading";
            break;
        }
        sent += bytes.size();
        bytes = chunk;
    }
    log(baud, "--",
        QStringLiteral("stream ended after %1 bytes: %2").arg(sent).arg(QLatin1String(why)));
}

void SimReader::Private::doUnplug()
{
    SimPort* p = readerPort();
    if (p && p->master >= 0) {
        log(0, "--", QStringLiteral("unplugged: COM%1 goes away").arg(p->com));
        RemoveSimPort(*p);
    }
    std::lock_guard lock(m);
    unplugged = true;
    unplugRequest = false;
    changed.notify_all();
}

void SimReader::Private::run()
{
    std::vector<pollfd> pfds;
    std::vector<SimPort*> polled;
    char buf[1024];
    while (!stopping) {
        const auto now = Clock::now();
        pfds.assign(1, pollfd{wake[0], POLLIN, 0});
        polled.assign(1, nullptr);
        int timeout = -1;
        auto shorten = [&](Clock::time_point when) {
            const auto ms = std::max<qint64>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count() + 1);
            if (timeout < 0 || ms < timeout) timeout = static_cast<int>(ms);
        };
        for (SimPort& p : ports) {
            if (p.master < 0) continue;
            if (now < p.quietUntil) {
                shorten(p.quietUntil);
                continue;
            }
            pfds.push_back(pollfd{p.master, POLLIN, 0});
            polled.push_back(&p);
        }
        int every = 0;
        {
            std::lock_guard lock(m);
            every = options.cardEveryMs;
        }
        if (every > 0) shorten(nextCard);

        const int r = ::poll(pfds.data(), pfds.size(), timeout);
        if (r < 0 && errno != EINTR) std::this_thread::sleep_for(HangUpPause);
        if (pfds[0].revents & POLLIN) {
            while (::read(wake[0], buf, sizeof buf) > 0) {
            }
        }
        bool unplugNow = false;
        {
            std::lock_guard lock(m);
            unplugNow = unplugRequest;
        }
        if (unplugNow) doUnplug();

        for (size_t i = 1; i < pfds.size(); ++i) {
            SimPort& p = *polled[i];
            if (p.master < 0) continue;
            if (pfds[i].revents & POLLIN)
                drain(p);
            else if (pfds[i].revents & (POLLHUP | POLLERR))
                p.quietUntil = Clock::now() + HangUpPause;
        }

        if (every > 0 && Clock::now() >= nextCard) {
            nextCard = Clock::now() + std::chrono::milliseconds(every);
            std::lock_guard lock(m);
            const QByteArray card =
                QByteArray::number(++cardCounter, 16).toUpper().rightJustified(8, '0');
            // A periodic card is taken away when the next one comes: while no
            // one polls, they do not pile up to be reported in a burst later.
            std::deque<QByteArray>& cards = state.cards;
            if (!cards.empty() && cards.back() == lastPeriodicCard)
                cards.back() = card;
            else if (static_cast<int>(cards.size()) < MaxCardsWaiting)
                cards.push_back(card);
            lastPeriodicCard = card;
        }
    }
}

void SimReader::Private::drain(SimPort& p)
{
    char buf[1024];
    for (;;) {
        if (p.master < 0) return;
        const ssize_t n = ::read(p.master, buf, sizeof buf);
        if (n > 0) {
            if (p.reader) feed(p, buf, static_cast<int>(n));
            continue; // a port without a reader swallows everything
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EIO) p.quietUntil = Clock::now() + HangUpPause;
        return;
    }
}

void SimReader::Private::feed(SimPort& p, const char* data, int n)
{
    for (const CommandFrameSplitter::Piece& piece : splitter.feed(data, n)) {
        if (!piece.isFrame) {
            log(SimSlaveBaud(p), "rx", EscapeBytes(piece.bytes) + QLatin1String(" (not a frame)"));
            continue;
        }
        handleFrame(p, piece.bytes);
        if (p.master < 0) return;
    }
}

void SimReader::Private::handleFrame(SimPort& p, const QByteArray& f)
{
    const int baud = SimSlaveBaud(p);
    SimReceived rec;
    rec.frame = f;
    rec.ms = nowMs();
    rec.baud = baud;
    rec.parity = paritySource ? paritySource(p.slave) : 0;
    const CommandFrame parsed = ParseCommandFrame(f);
    rec.text = parsed.text;
    rec.checksumOk = parsed.valid;
    const QByteArray text = rec.text;
    const bool ok = rec.checksumOk;
    {
        std::lock_guard lock(m);
        rxLog.append(rec);
        changed.notify_all();
    }
    log(baud, "rx", EscapeBytes(f));
    if (!ok) {
        log(baud, "--", QStringLiteral("bad checksum: ignored"));
        return;
    }

    bool unplugNow = false;
    {
        std::lock_guard lock(m);
        unplugNow = UnplugDue(faults, text);
    }
    if (unplugNow) {
        doUnplug();
        return;
    }

    const int want = lineBaud();
    if (baud != want) {
        log(baud, "--",
            QStringLiteral("line at %1 baud, reader at %2: no answer").arg(baud).arg(want));
        return;
    }
    // A character with the wrong parity bit, or with a parity bit where none
    // belongs or none where one does, reaches a real reader garbled.
    const char wantParity = lineParity();
    if (rec.parity != 0 && rec.parity != wantParity) {
        log(baud, "--",
            QStringLiteral("line parity %1, reader's %2: no answer")
                .arg(QChar::fromLatin1(rec.parity))
                .arg(QChar::fromLatin1(wantParity)));
        return;
    }

    bool answered = false;
    int newLine = -1; // the line setting a command just set, or -1
    ShapedReply shaped;
    {
        std::lock_guard lock(m);
        SimAnswer answer = AnswerCommand(state, text);
        answered = answer.answered;
        if (answered) {
            // A pty has no speed of its own, so the new line setting changes
            // nothing for this reply; it holds from the next frame on.
            if (answer.lineChanged) newLine = answer.next.line;
            state = std::move(answer.next);
            shaped = ShapeReply(faults, text, answer.payload);
        }
    }
    if (!answered) {
        log(baud, "--", QStringLiteral("no answer to this command"));
        return;
    }

    const std::vector<ReplyPiece>& pieces = shaped.pieces;
    if (shaped.endless) {
        stream(p, shaped.streamLimitMs);
    } else if (pieces.empty()) {
        log(baud, "--", QStringLiteral("reply held back"));
    } else {
        QByteArray whole;
        for (const ReplyPiece& piece : pieces) {
            if (piece.delayMs > 0 && !sleepMs(piece.delayMs)) return;
            // Nobody listens on a closed port: what the reader sends then is lost,
            // as on a real line.
            if (SimHungUp(p)) {
                log(SimSlaveBaud(p), "--", QStringLiteral("port closed: reply lost"));
                break;
            }
            if (!writeAll(p, piece.bytes)) {
                log(SimSlaveBaud(p), "--", QStringLiteral("write failed: reply lost"));
                break;
            }
            whole += piece.bytes;
            if (pieces.size() > 1)
                log(SimSlaveBaud(p), "tx", EscapeBytes(piece.bytes) + QLatin1String(" (piece)"));
        }
        {
            std::lock_guard lock(m);
            txLog.append(whole);
            changed.notify_all();
        }
        if (pieces.size() == 1) log(baud, "tx", EscapeBytes(whole));
    }
    if (newLine >= 0) {
        log(LineSettingBaud(newLine), "--",
            QStringLiteral("line setting %1 (%2 baud) from now on")
                .arg(newLine)
                .arg(LineSettingBaud(newLine)));
    }
}

// ---------------------------------------------------------------------------

SimReader::SimReader(SimOptions options) : d(std::make_unique<Private>())
{
    d->options = std::move(options);
    if (d->options.portsDir.isEmpty()) d->options.portsDir = defaultPortsDir();
    const SimOptions& o = d->options;
    d->state.line = o.line;
    d->state.id = o.id;
    d->state.serial = o.serial;
    d->state.version = o.version;
    d->state.mode = o.mode;
    for (const SimFault& f : o.faults)
        d->faults.emplace_back(f);
    for (const QByteArray& c : o.cards)
        d->state.cards.push_back(c.toUpper());
}

SimReader::~SimReader()
{
    stop();
}

bool SimReader::start(QString* error)
{
    auto fail = [&](const QString& what) {
        if (error) *error = what;
        return false;
    };
    if (d->running) return fail(QStringLiteral("already running"));
    const SimOptions& o = d->options;
    {
        // The reader as it is now: the setters and addFault may have changed it.
        SimOptions check = o;
        check.faults.clear();
        {
            std::lock_guard lock(d->m);
            check.line = d->state.line;
            check.id = d->state.id;
            check.serial = d->state.serial;
            check.version = d->state.version;
            check.mode = d->state.mode;
            for (const ActiveSimFault& af : d->faults)
                check.faults.append(af.fault);
        }
        if (!checkOptions(check, error)) return false;
    }
    QList<int> coms{o.com};
    coms += o.emptyPorts;
    if (!QDir().mkpath(o.portsDir))
        return fail(QStringLiteral("cannot create the folder %1").arg(o.portsDir));

    d->ports.clear();
    d->ports.resize(coms.size());
    for (int i = 0; i < coms.size(); ++i) {
        SimPort& p = d->ports[static_cast<size_t>(i)];
        p.com = coms[i];
        p.reader = i == 0;
        p.link = linkPath(p.com);
    }
    for (SimPort& p : d->ports) {
        const bool ok = CreateSimPort(p, error);
        if (!ok) {
            p.link.clear(); // not ours
            for (SimPort& q : d->ports)
                RemoveSimPort(q);
            d->ports.clear();
            return false;
        }
    }
    if (::pipe2(d->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        for (SimPort& q : d->ports)
            RemoveSimPort(q);
        d->ports.clear();
        return fail(QStringLiteral("cannot create a pipe"));
    }
    d->t0 = Clock::now();
    d->nextCard = d->t0 + std::chrono::milliseconds(o.cardEveryMs);
    d->stopping = false;
    d->unplugged = false;
    d->splitter.reset();
    d->running = true;
    d->thread = std::thread([this] { d->run(); });
    return true;
}

void SimReader::stop()
{
    if (!d->running) return;
    d->stopping = true;
    d->wakeUp();
    d->thread.join();
    for (SimPort& p : d->ports)
        RemoveSimPort(p);
    ::close(d->wake[0]);
    ::close(d->wake[1]);
    d->wake[0] = d->wake[1] = -1;
    d->running = false;
    std::lock_guard lock(d->m);
    d->changed.notify_all();
}

bool SimReader::isRunning() const
{
    return d->running;
}

void SimReader::setLogFunction(LogFunction log)
{
    d->logFn = std::move(log);
}

void SimReader::setParitySource(ParitySource source)
{
    d->paritySource = std::move(source);
}

QString SimReader::portsDir() const
{
    return d->options.portsDir;
}

QString SimReader::linkPath(int com) const
{
    return SimLinkPath(d->options.portsDir, com);
}

QString SimReader::devicePath(int com) const
{
    if (!d->running) return {};
    for (const SimPort& p : d->ports) {
        if (p.com == com) return p.slave;
    }
    return {};
}

int SimReader::id() const
{
    std::lock_guard lock(d->m);
    return d->state.id;
}
void SimReader::setId(int id)
{
    std::lock_guard lock(d->m);
    d->state.id = id;
}
int SimReader::line() const
{
    std::lock_guard lock(d->m);
    return d->state.line;
}
void SimReader::setLine(int index)
{
    std::lock_guard lock(d->m);
    d->state.line = std::clamp(index, 0, BaudRateCount - 1);
}
QByteArray SimReader::serial() const
{
    std::lock_guard lock(d->m);
    return d->state.serial;
}
void SimReader::setSerial(const QByteArray& serial)
{
    std::lock_guard lock(d->m);
    d->state.serial = serial;
}
QByteArray SimReader::version() const
{
    std::lock_guard lock(d->m);
    return d->state.version;
}
void SimReader::setVersion(const QByteArray& version)
{
    std::lock_guard lock(d->m);
    d->state.version = version;
}
QByteArray SimReader::mode() const
{
    std::lock_guard lock(d->m);
    return d->state.mode;
}
void SimReader::setMode(const QByteArray& mode)
{
    std::lock_guard lock(d->m);
    d->state.mode = mode;
}

void SimReader::addFault(const SimFault& fault)
{
    std::lock_guard lock(d->m);
    d->faults.emplace_back(fault);
}

void SimReader::clearFaults()
{
    std::lock_guard lock(d->m);
    d->faults.clear();
}

void SimReader::presentCard(const QByteArray& hex8)
{
    std::lock_guard lock(d->m);
    if (static_cast<int>(d->state.cards.size()) < MaxCardsWaiting)
        d->state.cards.push_back(hex8.toUpper());
}

int SimReader::cardsWaiting() const
{
    std::lock_guard lock(d->m);
    return static_cast<int>(d->state.cards.size());
}

QList<SimReceived> SimReader::received() const
{
    std::lock_guard lock(d->m);
    return d->rxLog;
}

QList<QByteArray> SimReader::receivedCommands() const
{
    std::lock_guard lock(d->m);
    QList<QByteArray> texts;
    for (const SimReceived& r : d->rxLog)
        texts.append(r.text);
    return texts;
}

QList<QByteArray> SimReader::sentReplies() const
{
    std::lock_guard lock(d->m);
    return d->txLog;
}

void SimReader::clearLog()
{
    std::lock_guard lock(d->m);
    d->rxLog.clear();
    d->txLog.clear();
}

bool SimReader::waitForReceived(int count, int timeoutMs) const
{
    std::unique_lock lock(d->m);
    return d->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return d->rxLog.size() >= count; });
}

void SimReader::unplug()
{
    if (!d->running) return;
    std::unique_lock lock(d->m);
    if (d->unplugged) return;
    d->unplugRequest = true;
    lock.unlock();
    d->wakeUp();
    lock.lock();
    d->changed.wait(lock, [&] { return d->unplugged || !d->running; });
}

bool SimReader::isUnplugged() const
{
    std::lock_guard lock(d->m);
    return d->unplugged;
}

bool SimReader::checkOptions(const SimOptions& o, QString* error)
{
    auto fail = [&](const QString& what) {
        if (error) *error = what;
        return false;
    };
    if (o.line < 0 || o.line >= BaudRateCount)
        return fail(QStringLiteral("line setting %1 is not 0 to 11").arg(o.line));
    if (o.id < 0 || o.id > MaxReaderId)
        return fail(QStringLiteral("ID %1 is not 0 to 99").arg(o.id));
    if (o.serial.size() != SerialNumberLength || !IsPrintable(o.serial))
        return fail(QStringLiteral("the serial number must be 8 printable characters"));
    if (o.version.size() > MaxVersionLength || !IsPrintable(o.version))
        return fail(QStringLiteral("the version must be printable, at most 64 characters"));
    if (!IsModeDigits(o.mode))
        return fail(QStringLiteral("the mode must be three digits: 0-1, 0-2, 0-2"));
    for (const QByteArray& c : o.cards) {
        if (!IsHex8(c))
            return fail(QStringLiteral("card %1 is not 8 hex digits").arg(QString::fromLatin1(c)));
    }
    if (o.cardEveryMs < 0) return fail(QStringLiteral("the card period must not be negative"));
    for (const SimFault& f : o.faults) {
        if (!FindSimFault(f.name)) return fail(QStringLiteral("unknown fault %1").arg(f.name));
    }
    QList<int> coms{o.com};
    for (int e : o.emptyPorts) {
        if (coms.contains(e)) return fail(QStringLiteral("COM%1 given twice").arg(e));
        coms.append(e);
    }
    for (int c : std::as_const(coms)) {
        if (c < 1 || c > MaxComNumber)
            return fail(QStringLiteral("port number %1 is not 1 to 255").arg(c));
    }
    return true;
}

QString SimReader::defaultPortsDir()
{
    return SimDefaultPortsDir();
}

int SimReader::baudOfLine(int index)
{
    return LineSettingBaud(index);
}

QStringList SimReader::faultNames()
{
    return SimFaultNames();
}

QString SimReader::faultHelp()
{
    return SimFaultHelp();
}

bool SimReader::parseFault(const QString& text, SimFault* fault, QString* error)
{
    return ParseSimFault(text, fault, error);
}
