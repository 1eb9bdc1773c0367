#include "SimLines.h"

#include "CommandSet.h"
#include "SimDevice.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{

// While nobody holds the slave, the master reports a hang-up at once on every
// poll; the reader looks again after this pause instead of spinning.
constexpr auto HangUpPause = 3ms;
// An endless stream ends when the tool has taken nothing for this long.
constexpr auto StreamStallLimit = 500ms;
constexpr int ReadChunk = 1024;
// The endless stream repeats this many copies of its sixteen characters a write.
constexpr int StreamChunkCopies = 16;
constexpr int LogTimeWidth = 8;
constexpr int LogBaudWidth = 6;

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

void DrainPipe(int fd)
{
    char buf[ReadChunk];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

} // namespace

SimLines::~SimLines()
{
    stop();
}

void SimLines::setLogFunction(SimReader::LogFunction log)
{
    logFn = std::move(log);
}

void SimLines::setParitySource(SimReader::ParitySource source)
{
    paritySource = std::move(source);
}

bool SimLines::start(const QString& portsDir, const QList<SimLineSetup>& setup, QString* error)
{
    if (running) {
        if (error) *error = QStringLiteral("already running");
        return false;
    }
    lines = std::vector<Line>(static_cast<size_t>(setup.size()));
    for (int i = 0; i < setup.size(); ++i) {
        Line& l = lines[static_cast<size_t>(i)];
        l.device = setup[i].device;
        if (l.device) {
            l.queue.push_back(l.device);
            l.queue.insert(l.queue.end(), setup[i].later.begin(), setup[i].later.end());
        }
        l.port.com = setup[i].com;
        l.port.reader = l.device != nullptr;
        l.port.link = SimLinkPath(portsDir, l.port.com);
    }
    auto removeAll = [this] {
        for (Line& l : lines)
            RemoveSimPort(l.port);
        lines.clear();
    };
    for (Line& l : lines) {
        if (!CreateSimPort(l.port, error)) {
            l.port.link.clear(); // not ours
            removeAll();
            return false;
        }
    }
    if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        removeAll();
        if (error) *error = QStringLiteral("cannot create a pipe");
        return false;
    }
    t0 = Clock::now();
    for (Line& l : lines) {
        if (l.device) l.device->startCardFeed(t0);
    }
    stopping = false;
    running = true;
    thread = std::thread([this] { run(); });
    return true;
}

void SimLines::stop()
{
    if (!running) return;
    stopping = true;
    wakeUp();
    thread.join();
    for (Line& l : lines)
        RemoveSimPort(l.port);
    ::close(wake[0]);
    ::close(wake[1]);
    wake[0] = wake[1] = -1;
    running = false;
    std::lock_guard lock(m);
    changed.notify_all();
}

bool SimLines::isRunning() const
{
    return running;
}

QString SimLines::devicePath(int com) const
{
    if (!running) return {};
    const Line* l = findLine(com);
    return l ? l->port.slave : QString();
}

void SimLines::unplug(int com)
{
    if (!running) return;
    std::unique_lock lock(m);
    Line* l = findLine(com);
    if (!l || l->unplugged) return;
    l->unplugRequest = true;
    lock.unlock();
    wakeUp();
    lock.lock();
    changed.wait(lock, [&] { return l->unplugged || !running; });
}

bool SimLines::isUnplugged(int com) const
{
    std::lock_guard lock(m);
    const Line* l = findLine(com);
    return l && l->unplugged;
}

qint64 SimLines::nowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

void SimLines::log(int baud, const char* dir, const QString& what) const
{
    if (logFn) {
        logFn(QStringLiteral("%1 %2 %3 %4")
                  .arg(nowMs(), LogTimeWidth)
                  .arg(baud, LogBaudWidth)
                  .arg(QLatin1String(dir), what));
    }
}

SimLines::Line* SimLines::findLine(int com)
{
    for (Line& l : lines) {
        if (l.port.com == com) return &l;
    }
    return nullptr;
}

const SimLines::Line* SimLines::findLine(int com) const
{
    for (const Line& l : lines) {
        if (l.port.com == com) return &l;
    }
    return nullptr;
}

void SimLines::wakeUp()
{
    const char c = 1;
    [[maybe_unused]] ssize_t r = ::write(wake[1], &c, 1);
}

bool SimLines::sleepMs(int ms)
{
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!stopping) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return true;
        pollfd pfd{wake[0], POLLIN, 0};
        // An unplug request stays flagged and is handled once the reply is out.
        if (::poll(&pfd, 1, static_cast<int>(left)) > 0) DrainPipe(wake[0]);
    }
    return false;
}

// ---------------------------------------------------------------------------
// The serving thread

void SimLines::run()
{
    std::vector<pollfd> pfds;
    std::vector<Line*> polled;
    while (!stopping) {
        const int timeout = pollTimeout(Clock::now(), pfds, polled);
        const int r = ::poll(pfds.data(), pfds.size(), timeout);
        if (r < 0 && errno != EINTR) std::this_thread::sleep_for(HangUpPause);
        if (pfds[0].revents & POLLIN) DrainPipe(wake[0]);
        takeUnplugRequests();
        advanceQueues(Clock::now());

        for (size_t i = 1; i < pfds.size(); ++i) {
            Line& l = *polled[i];
            if (l.port.master < 0) continue;
            if (pfds[i].revents & POLLIN)
                drain(l);
            else if (pfds[i].revents & (POLLHUP | POLLERR))
                l.port.quietUntil = Clock::now() + HangUpPause;
        }
        for (Line& l : lines) {
            if (l.device) l.device->feedCards(Clock::now());
        }
    }
}

// Fills pfds with the wake pipe and the masters to read, polled with the line
// of each; returns how long poll may wait: until the next card or the end of a
// hang-up pause, for ever when neither comes.
int SimLines::pollTimeout(Clock::time_point now, std::vector<pollfd>& pfds,
                          std::vector<Line*>& polled)
{
    pfds.assign(1, pollfd{wake[0], POLLIN, 0});
    polled.assign(1, nullptr);
    int timeout = -1;
    auto shorten = [&](Clock::time_point when) {
        const auto ms = std::max<qint64>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count() + 1);
        if (timeout < 0 || ms < timeout) timeout = static_cast<int>(ms);
    };
    for (Line& l : lines) {
        Clock::time_point cardDue;
        if (l.device && l.device->nextCardDue(&cardDue)) shorten(cardDue);
        queueTimeouts(l, now, &timeout);
        if (l.port.master < 0) continue;
        if (now < l.port.quietUntil) {
            shorten(l.port.quietUntil);
            continue;
        }
        pfds.push_back(pollfd{l.port.master, POLLIN, 0});
        polled.push_back(&l);
    }
    return timeout;
}

void SimLines::takeUnplugRequests()
{
    for (Line& l : lines) {
        bool requested = false;
        {
            std::lock_guard lock(m);
            requested = l.unplugRequest;
        }
        if (requested) unplugLine(l);
    }
}

void SimLines::drain(Line& l)
{
    char buf[ReadChunk];
    for (;;) {
        if (l.port.master < 0) return;
        const ssize_t n = ::read(l.port.master, buf, sizeof buf);
        if (n > 0) {
            if (l.device) feed(l, buf, static_cast<int>(n));
            continue; // a port without a reader swallows everything
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EIO) l.port.quietUntil = Clock::now() + HangUpPause;
        return;
    }
}

void SimLines::feed(Line& l, const char* data, int n)
{
    for (const CommandFrameSplitter::Piece& piece : l.splitter.feed(data, n)) {
        if (!piece.isFrame) {
            log(SimSlaveBaud(l.port), "rx",
                EscapeBytes(piece.bytes) + QLatin1String(" (not a frame)"));
            continue;
        }
        handleFrame(l, piece.bytes);
        if (l.port.master < 0) return;
    }
}

void SimLines::handleFrame(Line& l, const QByteArray& frame)
{
    using Kind = SimVerdict::Kind;
    const int baud = SimSlaveBaud(l.port);
    SimReceived rec;
    rec.frame = frame;
    rec.ms = nowMs();
    rec.baud = baud;
    rec.parity = paritySource ? paritySource(l.port.slave) : 0;
    const CommandFrame parsed = ParseCommandFrame(frame);
    rec.text = parsed.text;
    rec.checksumOk = parsed.valid;
    const SimVerdict v = l.device->judge(rec);
    log(baud, "rx", EscapeBytes(frame));
    // A frame at another speed is noise to the reader: it does not keep the
    // reader plugged in, as a command to it does.
    if (v.kind != Kind::WrongSpeed) {
        l.heard = true;
        l.lastFrame = Clock::now();
    }
    if (v.kind != Kind::Unplug && !sendEcho(l, v.echo)) return;

    switch (v.kind) {
    case Kind::BadChecksum:
        log(baud, "--", QStringLiteral("bad checksum: ignored"));
        return;
    case Kind::Unplug:
        unplugLine(l);
        return;
    case Kind::WrongSpeed:
        log(baud, "--",
            QStringLiteral("line at %1 baud, reader at %2: no answer").arg(baud).arg(v.readerBaud));
        return;
    case Kind::WrongParity:
        log(baud, "--",
            QStringLiteral("line parity %1, reader's %2: no answer")
                .arg(QChar::fromLatin1(rec.parity))
                .arg(QChar::fromLatin1(v.readerParity)));
        return;
    case Kind::Silent:
        log(baud, "--", QStringLiteral("no answer to this command"));
        return;
    case Kind::Mute:
        log(baud, "--", QStringLiteral("the reader has fallen silent: no answer"));
        return;
    case Kind::Reply:
        break;
    }

    if (v.reply.endless) {
        stream(l, v.reply.streamLimitMs);
    } else if (v.reply.pieces.empty()) {
        log(baud, "--", QStringLiteral("reply held back"));
    } else if (!sendReply(l, baud, v.reply.pieces)) {
        return;
    }
    if (v.newLine >= 0) {
        const int newBaud = LineSettingBaud(v.newLine);
        log(newBaud, "--",
            QStringLiteral("line setting %1 (%2 baud) from now on").arg(v.newLine).arg(newBaud));
    }
    tellChange();
}

// Puts the line's echo of a frame back, byte by byte when it is paced; false
// when the reader stopped meanwhile.
bool SimLines::sendEcho(Line& l, const SimEcho& echo)
{
    if (echo.bytes.isEmpty()) return true;
    const int baud = SimSlaveBaud(l.port);
    const qsizetype step = echo.charMs > 0 ? 1 : echo.bytes.size();
    for (qsizetype at = 0; at < echo.bytes.size(); at += step) {
        if (echo.charMs > 0 && !sleepMs(echo.charMs)) return false;
        if (SimHungUp(l.port) || !writeAll(l, echo.bytes.mid(at, step))) {
            log(baud, "--", QStringLiteral("port closed: echo lost"));
            return true;
        }
    }
    log(baud, "tx", EscapeBytes(echo.bytes) + QLatin1String(" (echo)"));
    return true;
}

// Writes the pieces with their pauses; false when the reader stopped meanwhile.
bool SimLines::sendReply(Line& l, int baud, const std::vector<ReplyPiece>& pieces)
{
    QByteArray whole;
    for (const ReplyPiece& piece : pieces) {
        if (piece.delayMs > 0 && !sleepMs(piece.delayMs)) return false;
        // Nobody listens on a closed port: what the reader sends then is lost,
        // as on a real line.
        if (SimHungUp(l.port)) {
            log(SimSlaveBaud(l.port), "--", QStringLiteral("port closed: reply lost"));
            break;
        }
        if (!writeAll(l, piece.bytes)) {
            log(SimSlaveBaud(l.port), "--", QStringLiteral("write failed: reply lost"));
            break;
        }
        whole += piece.bytes;
        if (pieces.size() > 1)
            log(SimSlaveBaud(l.port), "tx", EscapeBytes(piece.bytes) + QLatin1String(" (piece)"));
    }
    l.device->recordReply(whole);
    if (pieces.size() == 1) log(baud, "tx", EscapeBytes(whole));
    return true;
}

void SimLines::stream(Line& l, int limitMs)
{
    const int baud = SimSlaveBaud(l.port);
    log(baud, "tx", QStringLiteral("\\n0123456789ABCDEF... (a stream without end)"));
    QByteArray chunk;
    for (int i = 0; i < StreamChunkCopies; ++i)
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
        pollfd pfd{l.port.master, POLLOUT, 0};
        ::poll(&pfd, 1, 0);
        if (pfd.revents & (POLLHUP | POLLERR)) {
            why = "the port was closed";
            break;
        }
        if (!writeAll(l, bytes)) {
            why = SimHungUp(l.port) ? "the port was closed" : "the tool stopped reading";
            break;
        }
        sent += bytes.size();
        bytes = chunk;
    }
    log(baud, "--",
        QStringLiteral("stream ended after %1 bytes: %2").arg(sent).arg(QLatin1String(why)));
}

void SimLines::unplugLine(Line& l)
{
    if (l.port.master >= 0) {
        log(0, "--", QStringLiteral("unplugged: COM%1 goes away").arg(l.port.com));
        RemoveSimPort(l.port);
    }
    std::lock_guard lock(m);
    l.unplugged = true;
    l.unplugRequest = false;
    changed.notify_all();
}

bool SimLines::writeAll(Line& l, const QByteArray& bytes)
{
    return SimWriteAll(l.port, bytes, stopping, StreamStallLimit);
}
