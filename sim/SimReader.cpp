#include "SimReader.h"

#include "CommandSet.h"
#include "Frame.h"
#include "ModeText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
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

struct FaultInfo {
    const char* name;
    int defaultArg;
    const char* help;
};

const FaultInfo Faults[] = {
    {"no-answer", 0, "the reply is not sent"},
    {"bad-checksum", 0, "the reply carries a wrong checksum"},
    {"lower-checksum", 0, "the checksum digits are sent in lower case"},
    {"short-reply", 1, "ARG payload characters fewer (A00B: 15 bytes, A00F with a card: 16)"},
    {"long-reply", 1, "ARG payload characters more (A00B: 17 bytes, A00F with a card: 18)"},
    {"late-reply", 150, "the reply goes out ARG ms late"},
    {"leading-noise", 3, "ARG bytes 0xFF go out before the LF"},
    {"endless-stream", 10000,
     "instead of the reply, bytes without pause and never a CR, until the tool closes the port "
     "or stops reading, or ARG ms have passed"},
    {"zero-byte", 2, "a zero byte at position ARG of the reply (LF = 1), checksum over it"},
    {"split-reply", 30, "the reply goes out in 3 pieces with ARG ms between them"},
    {"unplug", 0, "answers ARG frames, then the port goes away at the next one"},
};

const FaultInfo* findFault(const QString& name)
{
    for (const FaultInfo& f : Faults) {
        if (name == QLatin1String(f.name)) return &f;
    }
    return nullptr;
}

QString escapeBytes(const QByteArray& bytes)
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

bool isPrintable(const QByteArray& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

bool isHex8(const QByteArray& text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{8}$"));
    return re.match(QString::fromLatin1(text)).hasMatch();
}

bool isModeDigits(const QByteArray& m)
{
    auto digitBelow = [](char c, int count) { return c >= '0' && c < '0' + count; };
    return m.size() == 3 && digitBelow(m[0], OutputModeCount) &&
           digitBelow(m[1], WiegandFormatCount) && digitBelow(m[2], Rs485FormatCount);
}

QByteArray idDigits(int v)
{
    return QByteArray::number(v).rightJustified(ReaderIdDigits, '0');
}

// The payload of a reply up to where its data begins: the command letter, the
// reader's ID where the tool reads it, and dashes between. The LF is position
// 1 of a reply, so position p is payload index p - 2.
QByteArray replyHead(char letter, int id, int dataPosition)
{
    QByteArray head(dataPosition - 2, '-');
    head[0] = letter;
    head.replace(ReaderIdField.first - 2, ReaderIdDigits, idDigits(id));
    return head;
}

// An "A00F" reply tells at the position before the card number whether a card
// is there.
constexpr int CardFlagPosition = CardNumberField.first - 1;

struct Port {
    int com = 0;
    bool reader = false;
    int master = -1;
    QString slave;
    QString link;
    Clock::time_point quietUntil{};
};

struct ActiveFault {
    SimFault fault;
    int seen = 0; // frames counted, for "unplug"
};

// One piece of a reply on its way out: wait, then write.
struct Piece {
    int delayMs = 0;
    QByteArray bytes;
};

} // namespace

struct SimReader::Private {
    SimOptions options;
    LogFunction logFn;

    mutable std::mutex m;
    mutable std::condition_variable changed;
    std::vector<ActiveFault> faults;
    std::deque<QByteArray> cards;
    QList<SimReceived> rxLog;
    QList<QByteArray> txLog;
    bool unplugged = false;
    bool unplugRequest = false;

    std::vector<Port> ports;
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
        return LineSettingBaud(options.line);
    }
    int slaveBaud(const Port& p) const
    {
        termios t{};
        if (p.master < 0 || tcgetattr(p.master, &t) != 0) return 0;
        return TermiosLine(t).baud;
    }
    Port* readerPort() { return ports.empty() || !ports[0].reader ? nullptr : &ports[0]; }

    bool createPort(Port& p, QString* error);
    void removePort(Port& p);
    void run();
    void drain(Port& p);
    void feed(Port& p, const char* data, int n);
    void handleFrame(Port& p, const QByteArray& f);
    bool answer(const QByteArray& text, QByteArray* payload, std::function<void()>* after);
    std::vector<Piece> shape(const QByteArray& text, QByteArray payload, bool* endless,
                             int* streamLimitMs);
    bool sleepMs(int ms);
    bool hungUp(const Port& p) const;
    bool writeAll(Port& p, const QByteArray& bytes);
    void stream(Port& p, int limitMs);
    void doUnplug();
    void wakeUp();
};

bool SimReader::Private::createPort(Port& p, QString* error)
{
    auto fail = [&](const QString& what) {
        if (error)
            *error = QStringLiteral("COM%1: %2: %3")
                         .arg(p.com)
                         .arg(what, QString::fromLocal8Bit(strerror(errno)));
        return false;
    };
    p.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (p.master < 0) return fail(QStringLiteral("cannot open a pseudo-terminal"));
    fcntl(p.master, F_SETFD, FD_CLOEXEC);
    char name[128];
    if (grantpt(p.master) != 0 || unlockpt(p.master) != 0 ||
        ptsname_r(p.master, name, sizeof name) != 0)
        return fail(QStringLiteral("cannot prepare the pseudo-terminal"));
    p.slave = QString::fromLocal8Bit(name);

    // A fresh pty echoes and edits lines; a serial port does neither. The
    // settings outlive this opening while the master stays open.
    const int s = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s < 0) return fail(QStringLiteral("cannot open %1").arg(p.slave));
    termios t{};
    if (tcgetattr(s, &t) == 0) {
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        tcsetattr(s, TCSANOW, &t);
    }
    ::close(s);

    const QByteArray link = QFile::encodeName(p.link);
    const QByteArray target = QFile::encodeName(p.slave);
    if (::symlink(target.constData(), link.constData()) != 0) {
        if (errno != EEXIST) return fail(QStringLiteral("cannot create the link %1").arg(p.link));
        // A link left behind by a reader that was killed points nowhere; one
        // that points to a live device may belong to someone else.
        const QFileInfo old(p.link);
        if (!old.isSymLink() || old.exists()) {
            if (error)
                *error = QStringLiteral("%1 already exists (remove it or choose another port "
                                        "number)")
                             .arg(p.link);
            return false;
        }
        if (::unlink(link.constData()) != 0 || ::symlink(target.constData(), link.constData()) != 0)
            return fail(QStringLiteral("cannot replace the stale link %1").arg(p.link));
    }
    return true;
}

void SimReader::Private::removePort(Port& p)
{
    if (!p.link.isEmpty()) {
        // Only our own link goes: someone may have put another one there since.
        const QByteArray link = QFile::encodeName(p.link);
        char buf[256];
        const ssize_t n = ::readlink(link.constData(), buf, sizeof buf - 1);
        if (n > 0 && QFile::decodeName(QByteArray(buf, static_cast<int>(n))) == p.slave)
            ::unlink(link.constData());
    }
    if (p.master >= 0) ::close(p.master);
    p.master = -1;
}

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

bool SimReader::Private::hungUp(const Port& p) const
{
    pollfd pfd{p.master, POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL));
}

bool SimReader::Private::writeAll(Port& p, const QByteArray& bytes)
{
    qsizetype done = 0;
    auto lastProgress = Clock::now();
    while (done < bytes.size() && !stopping) {
        const ssize_t n = ::write(p.master, bytes.constData() + done, bytes.size() - done);
        if (n > 0) {
            done += n;
            lastProgress = Clock::now();
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (Clock::now() - lastProgress > StreamStallLimit) return false;
        pollfd pfd{p.master, POLLOUT, 0};
        ::poll(&pfd, 1, 10);
        if (pfd.revents & (POLLHUP | POLLERR)) return false;
    }
    return done == bytes.size();
}

void SimReader::Private::stream(Port& p, int limitMs)
{
    const int baud = slaveBaud(p);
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
            why = hungUp(p) ? "the port was closed" : "the tool stopped reading";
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
    Port* p = readerPort();
    if (p && p->master >= 0) {
        log(0, "--", QStringLiteral("unplugged: COM%1 goes away").arg(p->com));
        removePort(*p);
    }
    std::lock_guard lock(m);
    unplugged = true;
    unplugRequest = false;
    changed.notify_all();
}

void SimReader::Private::run()
{
    std::vector<pollfd> pfds;
    std::vector<Port*> polled;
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
        for (Port& p : ports) {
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
            Port& p = *polled[i];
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
            if (!cards.empty() && cards.back() == lastPeriodicCard)
                cards.back() = card;
            else if (static_cast<int>(cards.size()) < MaxCardsWaiting)
                cards.push_back(card);
            lastPeriodicCard = card;
        }
    }
}

void SimReader::Private::drain(Port& p)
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

void SimReader::Private::feed(Port& p, const char* data, int n)
{
    for (const CommandFrameSplitter::Piece& piece : splitter.feed(data, n)) {
        if (!piece.isFrame) {
            log(slaveBaud(p), "rx", escapeBytes(piece.bytes) + QLatin1String(" (not a frame)"));
            continue;
        }
        handleFrame(p, piece.bytes);
        if (p.master < 0) return;
    }
}

void SimReader::Private::handleFrame(Port& p, const QByteArray& f)
{
    const int baud = slaveBaud(p);
    SimReceived rec;
    rec.frame = f;
    rec.ms = nowMs();
    rec.baud = baud;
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
    log(baud, "rx", escapeBytes(f));
    if (!ok) {
        log(baud, "--", QStringLiteral("bad checksum: ignored"));
        return;
    }

    bool unplugNow = false;
    {
        std::lock_guard lock(m);
        for (ActiveFault& af : faults) {
            if (af.fault.name == QLatin1String("unplug") && text.startsWith(af.fault.onlyCommand)) {
                if (af.seen >= std::max(af.fault.arg, 0)) unplugNow = true;
                ++af.seen;
            }
        }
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

    QByteArray payload;
    std::function<void()> after;
    if (!answer(text, &payload, &after)) {
        log(baud, "--", QStringLiteral("no answer to this command"));
        return;
    }

    bool endless = false;
    int streamLimit = 0;
    const std::vector<Piece> pieces = shape(text, payload, &endless, &streamLimit);
    if (endless) {
        stream(p, streamLimit);
    } else if (pieces.empty()) {
        log(baud, "--", QStringLiteral("reply held back"));
    } else {
        QByteArray whole;
        for (const Piece& piece : pieces) {
            if (piece.delayMs > 0 && !sleepMs(piece.delayMs)) return;
            // Nobody listens on a closed port: what the reader sends then is lost,
            // as on a real line.
            if (hungUp(p)) {
                log(slaveBaud(p), "--", QStringLiteral("port closed: reply lost"));
                break;
            }
            if (!writeAll(p, piece.bytes)) {
                log(slaveBaud(p), "--", QStringLiteral("write failed: reply lost"));
                break;
            }
            whole += piece.bytes;
            if (pieces.size() > 1)
                log(slaveBaud(p), "tx", escapeBytes(piece.bytes) + QLatin1String(" (piece)"));
        }
        {
            std::lock_guard lock(m);
            txLog.append(whole);
            changed.notify_all();
        }
        if (pieces.size() == 1) log(baud, "tx", escapeBytes(whole));
    }
    if (after) after();
}

bool SimReader::Private::answer(const QByteArray& text, QByteArray* payload,
                                std::function<void()>* after)
{
    std::lock_guard lock(m);
    // Every reply starts with the command letter (the last one of the command's
    // head), the reader's ID and a dash; the data follows.
    auto head = [&](const QByteArray& command, int dataPosition) {
        return replyHead(command.back(), options.id, dataPosition);
    };
    // What a setting command carries after its head.
    const auto parameters = [&](const QByteArray& commandHead) {
        return text.mid(commandHead.size());
    };
    if (text == CmdReaderInfo) {
        *payload = head(CmdReaderInfo, SerialNumberField.first) + options.serial;
    } else if (text == CmdVersion) {
        *payload = head(CmdVersion, VersionField.first) + options.version;
    } else if (text == CmdReadMode) {
        *payload = head(CmdReadMode, OutputModeField.first) + options.mode;
    } else if (text == CmdReadCard) {
        if (cards.empty()) {
            *payload = head(CmdReadCard, CardFlagPosition) + '0';
        } else {
            *payload = head(CmdReadCard, CardFlagPosition) + '1' + cards.front();
            cards.pop_front();
        }
    } else if (text.startsWith(CmdSetOutputModeHead) &&
               text.size() == CmdSetOutputModeHead.size() + 3) {
        const QByteArray mode = parameters(CmdSetOutputModeHead);
        if (!isModeDigits(mode)) return false;
        options.mode = mode;
        *payload = head(CmdSetOutputModeHead, OutputModeField.first) + "OK";
    } else if (text.startsWith(CmdSetReaderIdHead) &&
               text.size() == CmdSetReaderIdHead.size() + SerialNumberLength + ReaderIdDigits) {
        // The serial number addresses the reader: on a shared RS485 line a
        // reader keeps quiet about a command meant for another one.
        const QByteArray given = parameters(CmdSetReaderIdHead);
        if (given.left(SerialNumberLength) != options.serial) return false;
        const QByteArray id = given.mid(SerialNumberLength);
        if (!std::isdigit(static_cast<unsigned char>(id[0])) ||
            !std::isdigit(static_cast<unsigned char>(id[1])) || id.toInt() < MinReaderId)
            return false;
        options.id = id.toInt();
        *payload = head(CmdSetReaderIdHead, SerialNumberField.first) + "OK";
    } else if (text.startsWith(CmdSetLineSettingHead) &&
               text.size() == CmdSetLineSettingHead.size() + 1) {
        const int index = LineSettingOfDigit(text.back());
        if (index < 0) return false;
        *payload = head(CmdSetLineSettingHead, SerialNumberField.first) + "OK";
        // The reply still goes out at the old setting (a pty has no speed of
        // its own, so nothing changes for it); the new one holds from the next
        // frame on.
        options.line = index;
        *after = [this, index] {
            log(LineSettingBaud(index), "--",
                QStringLiteral("line setting %1 (%2 baud) from now on")
                    .arg(index)
                    .arg(LineSettingBaud(index)));
        };
    } else {
        return false;
    }
    return true;
}

std::vector<Piece> SimReader::Private::shape(const QByteArray& text, QByteArray payload,
                                             bool* endless, int* streamLimitMs)
{
    std::vector<const SimFault*> on;
    std::lock_guard lock(m);
    for (ActiveFault& af : faults) {
        if (af.fault.name == QLatin1String("unplug") || af.fault.times == 0 ||
            !text.startsWith(af.fault.onlyCommand))
            continue;
        if (af.fault.times > 0) --af.fault.times;
        on.push_back(&af.fault);
    }
    auto find = [&](const char* name) -> const SimFault* {
        for (const SimFault* f : on) {
            if (f->name == QLatin1String(name)) return f;
        }
        return nullptr;
    };
    auto argOf = [](const SimFault* f) {
        return f->arg >= 0 ? f->arg : findFault(f->name)->defaultArg;
    };

    if (find("no-answer")) return {};
    if (const SimFault* f = find("endless-stream")) {
        *endless = true;
        *streamLimitMs = argOf(f);
        return {};
    }
    if (const SimFault* f = find("short-reply"))
        payload.chop(std::min<qsizetype>(argOf(f), payload.size()));
    if (const SimFault* f = find("long-reply")) payload += QByteArray(argOf(f), '0');
    if (const SimFault* f = find("zero-byte")) {
        const qsizetype at = argOf(f) - 2; // reply position 2 is payload[0]
        if (!payload.isEmpty()) payload[std::clamp<qsizetype>(at, 0, payload.size() - 1)] = '\0';
    }

    QByteArray reply = BuildReplyFrame(payload);
    const qsizetype sum = reply.size() - 3;
    if (find("lower-checksum")) {
        // Lower case shows only when the checksum has a letter in it; the first
        // payload character, which the tool does not look at, is chosen so.
        auto hasLetter = [&] { return reply[sum] > '9' || reply[sum + 1] > '9'; };
        for (char c = 'B'; !hasLetter() && !payload.isEmpty() && c <= 'Z'; ++c) {
            payload[0] = c;
            reply = BuildReplyFrame(payload);
        }
        reply[sum] = static_cast<char>(std::tolower(static_cast<unsigned char>(reply[sum])));
        reply[sum + 1] =
            static_cast<char>(std::tolower(static_cast<unsigned char>(reply[sum + 1])));
    }
    if (find("bad-checksum")) {
        const QByteArray good = reply.mid(sum, 2);
        const QByteArray bad = ByteToHex(static_cast<uint8_t>(good.toInt(nullptr, 16) ^ 0x01));
        reply[sum] = bad[0];
        reply[sum + 1] = bad[1];
    }
    if (const SimFault* f = find("leading-noise")) reply.prepend(QByteArray(argOf(f), '\xFF'));

    const int late = find("late-reply") ? argOf(find("late-reply")) : 0;
    if (const SimFault* f = find("split-reply")) {
        const qsizetype n = reply.size();
        const qsizetype a = std::max<qsizetype>(1, n / 3);
        const qsizetype b = std::max(a + 1, 2 * n / 3);
        std::vector<Piece> pieces{{late, reply.left(a)}};
        if (b < n) {
            pieces.push_back({argOf(f), reply.mid(a, b - a)});
            pieces.push_back({argOf(f), reply.mid(b)});
        } else {
            pieces.push_back({argOf(f), reply.mid(a)});
        }
        return pieces;
    }
    return {{late, reply}};
}

// ---------------------------------------------------------------------------

SimReader::SimReader(SimOptions options) : d(std::make_unique<Private>())
{
    d->options = std::move(options);
    if (d->options.portsDir.isEmpty()) d->options.portsDir = defaultPortsDir();
    for (const SimFault& f : std::as_const(d->options.faults))
        d->faults.push_back({f, 0});
    for (const QByteArray& c : std::as_const(d->options.cards))
        d->cards.push_back(c.toUpper());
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
        SimOptions check = o;
        check.faults.clear();
        {
            std::lock_guard lock(d->m);
            for (const ActiveFault& af : d->faults)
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
        Port& p = d->ports[static_cast<size_t>(i)];
        p.com = coms[i];
        p.reader = i == 0;
        p.link = linkPath(p.com);
    }
    for (Port& p : d->ports) {
        const bool ok = d->createPort(p, error);
        if (!ok) {
            p.link.clear(); // not ours
            for (Port& q : d->ports)
                d->removePort(q);
            d->ports.clear();
            return false;
        }
    }
    if (::pipe2(d->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        for (Port& q : d->ports)
            d->removePort(q);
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
    for (Port& p : d->ports)
        d->removePort(p);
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

QString SimReader::portsDir() const
{
    return d->options.portsDir;
}

QString SimReader::linkPath(int com) const
{
    return d->options.portsDir + QStringLiteral("/COM") + QString::number(com);
}

QString SimReader::devicePath(int com) const
{
    if (!d->running) return {};
    for (const Port& p : d->ports) {
        if (p.com == com) return p.slave;
    }
    return {};
}

int SimReader::id() const
{
    std::lock_guard lock(d->m);
    return d->options.id;
}
void SimReader::setId(int id)
{
    std::lock_guard lock(d->m);
    d->options.id = id;
}
int SimReader::line() const
{
    std::lock_guard lock(d->m);
    return d->options.line;
}
void SimReader::setLine(int index)
{
    std::lock_guard lock(d->m);
    d->options.line = std::clamp(index, 0, BaudRateCount - 1);
}
QByteArray SimReader::serial() const
{
    std::lock_guard lock(d->m);
    return d->options.serial;
}
void SimReader::setSerial(const QByteArray& serial)
{
    std::lock_guard lock(d->m);
    d->options.serial = serial;
}
QByteArray SimReader::version() const
{
    std::lock_guard lock(d->m);
    return d->options.version;
}
void SimReader::setVersion(const QByteArray& version)
{
    std::lock_guard lock(d->m);
    d->options.version = version;
}
QByteArray SimReader::mode() const
{
    std::lock_guard lock(d->m);
    return d->options.mode;
}
void SimReader::setMode(const QByteArray& mode)
{
    std::lock_guard lock(d->m);
    d->options.mode = mode;
}

void SimReader::addFault(const SimFault& fault)
{
    std::lock_guard lock(d->m);
    d->faults.push_back({fault, 0});
}

void SimReader::clearFaults()
{
    std::lock_guard lock(d->m);
    d->faults.clear();
}

void SimReader::presentCard(const QByteArray& hex8)
{
    std::lock_guard lock(d->m);
    if (static_cast<int>(d->cards.size()) < MaxCardsWaiting) d->cards.push_back(hex8.toUpper());
}

int SimReader::cardsWaiting() const
{
    std::lock_guard lock(d->m);
    return static_cast<int>(d->cards.size());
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
    if (o.serial.size() != SerialNumberLength || !isPrintable(o.serial))
        return fail(QStringLiteral("the serial number must be 8 printable characters"));
    if (o.version.size() > 64 || !isPrintable(o.version))
        return fail(QStringLiteral("the version must be printable, at most 64 characters"));
    if (!isModeDigits(o.mode))
        return fail(QStringLiteral("the mode must be three digits: 0-1, 0-2, 0-2"));
    for (const QByteArray& c : o.cards) {
        if (!isHex8(c))
            return fail(QStringLiteral("card %1 is not 8 hex digits").arg(QString::fromLatin1(c)));
    }
    if (o.cardEveryMs < 0) return fail(QStringLiteral("the card period must not be negative"));
    for (const SimFault& f : o.faults) {
        if (!findFault(f.name)) return fail(QStringLiteral("unknown fault %1").arg(f.name));
    }
    QList<int> coms{o.com};
    for (int e : o.emptyPorts) {
        if (coms.contains(e)) return fail(QStringLiteral("COM%1 given twice").arg(e));
        coms.append(e);
    }
    for (int c : std::as_const(coms)) {
        if (c < 1 || c > 255) return fail(QStringLiteral("port number %1 is not 1 to 255").arg(c));
    }
    return true;
}

QString SimReader::defaultPortsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/VELTA/ports");
}

int SimReader::baudOfLine(int index)
{
    return LineSettingBaud(index);
}

QStringList SimReader::faultNames()
{
    QStringList names;
    for (const FaultInfo& f : Faults)
        names.append(QLatin1String(f.name));
    return names;
}

QString SimReader::faultHelp()
{
    QString help;
    for (const FaultInfo& f : Faults) {
        help +=
            QStringLiteral("  %1 %2\n")
                .arg(QLatin1String(f.name), -16)
                .arg(QString::fromLatin1(f.help).replace(
                    QLatin1String("ARG"), QStringLiteral("ARG (default %1)").arg(f.defaultArg)));
    }
    return help;
}

bool SimReader::parseFault(const QString& text, SimFault* fault, QString* error)
{
    static const QRegularExpression re(QStringLiteral(
        "^([a-z-]+)(?::([0-9]{1,7}))?(?:@([\\x21-\\x29\\x2B-\\x7E]+))?(?:\\*([0-9]{1,7}))?$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) {
        if (error)
            *error = QStringLiteral("bad fault \"%1\" (NAME[:ARG][@COMMAND][*TIMES])").arg(text);
        return false;
    }
    if (!findFault(m.captured(1))) {
        if (error) *error = QStringLiteral("unknown fault \"%1\"").arg(m.captured(1));
        return false;
    }
    SimFault f;
    f.name = m.captured(1);
    f.arg = m.captured(2).isEmpty() ? -1 : m.captured(2).toInt();
    f.onlyCommand = m.captured(3).toLatin1();
    f.times = m.captured(4).isEmpty() ? -1 : m.captured(4).toInt();
    *fault = f;
    return true;
}
