// The network port against a real ser2net (rfc2217 and raw tcp accepters) with
// the simulated reader on the pty behind it, and against scripted servers that
// misbehave: nobody listening, silent, Telnet commands and 0xFF in a reply,
// flooding, and a server killed during an exchange.
#include "CommandSet.h"
#include "Exchange.h"
#include "Frame.h"
#include "NetConnect.h"
#include "NetPort.h"
#include "Platform.h"
#include "Ser2Net.h"
#include "SimReader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{

constexpr int ReaderCom = 4;
constexpr int ReaderLine = 5;        // 19200,e,8,1
constexpr int SlowLine = 2;          // 9600,n,8,1
constexpr int OpenTimeoutMs = 3000;
// A silent server is given this long to take up COM-PORT.
constexpr int ShortOpenTimeoutMs = 400;
// Outcomes the code decides at once still get this much on a busy machine.
constexpr int PromptMs = 1500;
// The link's pauses after each of the frame's five writes.
constexpr uint32_t PauseAfterByteMs = 1;
constexpr uint32_t PauseAfterTextMs = 5;

QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QString LineText(int index)
{
    return QString::fromLatin1(BaudRateList[index]);
}

class NetSource : public ByteSource
{
  public:
    explicit NetSource(NetPort& p) : port(p) {}
    bool ReadByte(uint8_t& b) override { return port.readByte(b); }

  private:
    NetPort& port;
};

// What the exchanges of this test received, as a CommPort keeps it.
ReceiveState Received;

// Sends the command text in its frame as the link does (start byte, text, two
// checksum digits, end byte: five writes with their pauses) and receives the
// reply with the link's own receive step; the reply is then in LastReply.
bool ExchangeOver(NetPort& port, const QByteArray& text, uint32_t extraMs = 0)
{
    const QByteArray frame = BuildCommandFrame(text);
    const int n = int(text.size());
    bool sent = port.write(frame.constData(), 1);
    platform::Sleep(PauseAfterByteMs);
    sent = port.write(frame.constData() + 1, n) && sent;
    platform::Sleep(PauseAfterTextMs);
    for (int i = n + 1; i < frame.size(); ++i) {
        sent = port.write(frame.constData() + i, 1) && sent;
        platform::Sleep(PauseAfterByteMs);
    }
    NetSource source(port);
    const bool ok = ReceiveReply(source, extraMs, Received);
    return sent && ok;
}

// An exchange that must be answered. Through ser2net a reply passes four
// processes' hands within the 120 ms window, which a machine busy with other
// work does not always grant. What these tests check is that the reply comes
// through whole, so a reply that comes late is waited for (and taken as the
// reply, in LastReply); only when none comes at all is the command sent again,
// a few times at most. An exchange that must stay unanswered is never
// given this patience.
constexpr int AnsweredTries = 3;
constexpr int LateReplyLimitMs = 2000;
bool ExchangeAnswered(NetPort& port, const QByteArray& text)
{
    for (int i = 0; i < AnsweredTries; ++i) {
        if (ExchangeOver(port, text)) return true;
        QByteArray late(reinterpret_cast<const char*>(Received.RxBuffer), Received.RxCount);
        QElapsedTimer t;
        t.start();
        uint8_t b = 0;
        while (t.elapsed() < LateReplyLimitMs) {
            if (!port.readByte(b)) continue;
            late.append(char(b));
            if (b != FrameEnd) continue;
            const QByteArray frame = late.mid(std::max<qsizetype>(0, late.lastIndexOf(char(FrameStartReply))));
            if (frame.startsWith(char(FrameStartReply)) && ReplyFrameValid(frame)) {
                Received.LastReply = frame;
                return true;
            }
            late.clear();
        }
    }
    return false;
}

// A TCP server on loopback played by a script: it accepts one client and,
// once the client has sent something, sends greeting; after every CR it
// receives it sends reply; or it floods; or it stays silent.
class TcpPeer
{
  public:
    enum Mode { Answer, Flood, Silent };

    TcpPeer(Mode m, QByteArray greetingBytes, QByteArray replyBytes)
        : mode(m), greeting(std::move(greetingBytes)), reply(std::move(replyBytes))
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            listenPort = ntohs(a.sin_port);
        worker = std::thread([this] { run(); });
    }
    ~TcpPeer()
    {
        stopping = true;
        worker.join();
        if (client >= 0) ::close(client);
        ::close(listener);
    }
    uint16_t port() const { return listenPort; }
    QByteArray received()
    {
        std::lock_guard<std::mutex> g(lock);
        return got;
    }
    qint64 floodedBytes() const { return flooded; }
    // For each command frame received: milliseconds from its TAB to its CR.
    QList<qint64> frameSpreads()
    {
        std::lock_guard<std::mutex> g(lock);
        return spreads;
    }

  private:
    bool waitFor(int fd, short events)
    {
        pollfd p{fd, events, 0};
        return ::poll(&p, 1, 10) > 0;
    }
    void run()
    {
        while (!stopping && client < 0) {
            if (waitFor(listener, POLLIN)) client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        }
        bool greeted = greeting.isEmpty();
        const QByteArray pattern(1024, 'x');
        while (!stopping && client >= 0) {
            if (waitFor(client, POLLIN)) {
                char buf[512];
                const ssize_t n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0) break;
                std::lock_guard<std::mutex> g(lock);
                got.append(buf, int(n));
                for (ssize_t i = 0; i < n; ++i) {
                    if (buf[i] == char(FrameStartCommand)) clock.start();
                    if (buf[i] == char(FrameEnd) && clock.isValid()) spreads << clock.elapsed();
                }
                if (mode == Silent) continue;
                if (!greeted) {
                    sendAll(greeting);
                    greeted = true;
                }
                if (mode == Answer)
                    for (ssize_t i = 0; i < n; ++i)
                        if (buf[i] == char(FrameEnd)) sendAll(reply);
            }
            if (mode == Flood && greeted) {
                const ssize_t w = ::send(client, pattern.constData(), size_t(pattern.size()), MSG_NOSIGNAL);
                if (w > 0) flooded += w;
            }
        }
    }
    void sendAll(const QByteArray& bytes)
    {
        int done = 0;
        while (done < bytes.size() && !stopping) {
            const ssize_t w = ::send(client, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (w > 0)
                done += int(w);
            else if (errno == EAGAIN)
                waitFor(client, POLLOUT);
            else
                return;
        }
    }

    Mode mode;
    QByteArray greeting;
    QByteArray reply;
    int listener = -1;
    int client = -1;
    uint16_t listenPort = 0;
    std::thread worker;
    std::atomic<bool> stopping{false};
    std::atomic<qint64> flooded{0};
    std::mutex lock;
    QByteArray got;
    QElapsedTimer clock;
    QList<qint64> spreads;
};

// A server whose receive buffer is small and that reads nothing for a while
// after it accepted, then everything until the client closes: a large write
// fills the socket's buffers and send() takes only part of it.
class SlowReadingServer
{
  public:
    static constexpr int ReceiveBufferBytes = 4096;
    static constexpr int HoldOffMs = 300;

    SlowReadingServer()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int size = ReceiveBufferBytes;
        ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            listenPort = ntohs(a.sin_port);
        worker = std::thread([this] { run(); });
    }
    ~SlowReadingServer()
    {
        stopping = true;
        if (worker.joinable()) worker.join();
        ::close(listener);
    }
    uint16_t port() const { return listenPort; }
    // Everything received, once the client has closed; waits for that.
    QByteArray received()
    {
        if (worker.joinable()) worker.join();
        return got;
    }

  private:
    void run()
    {
        int client = -1;
        while (!stopping && client < 0) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (client < 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(HoldOffMs));
        char buf[ReceiveBufferBytes];
        for (;;) {
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, int(n));
        }
        ::close(client);
    }

    int listener = -1;
    uint16_t listenPort = 0;
    std::thread worker;
    std::atomic<bool> stopping{false};
    QByteArray got;
};

// What ser2net sends when a client opens (taken from ser2net 4.3), with the
// answers it gives to the line 19200,e,8,1 and no flow control.
const QByteArray Ser2NetOpening = Hex("fffb03 fffd03 fffb01 fffe01 fffd00 fffb00 fffd2c");
const QByteArray AnswersTo19200e81 =
    Hex("fffa2c6500004b00fff0 fffa2c6608fff0 fffa2c6703fff0 fffa2c6801fff0 fffa2c6901fff0");

} // namespace

class TestLinkNetwork : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void exchangeThroughSer2net_data();
    void exchangeThroughSer2net();
    void lineSettingReachesThePty();
    void socketKeepsTheServersLine();
    void writesLeaveAtOnce_data();
    void writesLeaveAtOnce();
    void nobodyListening_data();
    void nobodyListening();
    void unresolvedName();
    void nameThroughResolver();
    void greetingBeforeLineIsNoReply();
    void connectTimesOut();
    void silentServer_data();
    void silentServer();
    void telnetInsideReply_data();
    void telnetInsideReply();
    void floodingServer_data();
    void floodingServer();
    void shortSendsCompleted();
    void ser2netKilledMidExchange();

  private:
    QTemporaryDir* folder = nullptr;
    SimReader* sim = nullptr;
    Ser2Net* server = nullptr;
};

void TestLinkNetwork::init()
{
    folder = new QTemporaryDir;
    SimOptions options;
    options.portsDir = folder->filePath(QStringLiteral("ports"));
    options.com = ReaderCom;
    options.line = ReaderLine;
    options.id = 7;
    options.serial = "87654321";
    sim = new SimReader(options);
    QString error;
    QVERIFY2(sim->start(&error), qPrintable(QStringLiteral("the simulator does not run: ") + error));
    server = new Ser2Net(sim->devicePath(ReaderCom), QStringLiteral("19200n81"));
    QVERIFY2(server->start(&error), qPrintable(error));
}

void TestLinkNetwork::cleanup()
{
    delete server;
    server = nullptr;
    delete sim;
    sim = nullptr;
    delete folder;
    folder = nullptr;
}

void TestLinkNetwork::exchangeThroughSer2net_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("rfc2217") << true;
    QTest::newRow("socket") << false;
}

void TestLinkNetwork::exchangeThroughSer2net()
{
    QFETCH(bool, rfc2217);
    const QString url = rfc2217 ? server->rfc2217Url() : server->socketUrl();
    NetPort port;
    const NetOpenResult opened = port.open(url, LineText(ReaderLine), OpenTimeoutMs);
    QVERIFY2(opened.error == PortError::None, qPrintable(opened.reason + server->output()));
    QCOMPARE(port.lineConfirmed(), rfc2217);
    QCOMPARE(port.baud(), 19200);
    QCOMPARE(port.bitsPerChar(), 11);

    for (int i = 0; i < 3; ++i) {
        Received.LastReply.clear();
        QVERIFY2(ExchangeAnswered(port, CmdReaderInfo), qPrintable(QString::fromLatin1(Received.LastReply.toHex(' '))));
        QCOMPARE(Received.LastReply.size(), ReaderInfoReplyLength);
        QCOMPARE(ReplyField(Received.LastReply, ReaderIdField), QByteArray("07"));
        QCOMPARE(ReplyField(Received.LastReply, SerialNumberField), QByteArray("87654321"));
    }
    const QList<SimReceived> got = sim->received();
    QVERIFY(got.size() >= 3);
    for (const SimReceived& r : got) {
        QCOMPARE(r.text, CmdReaderInfo);
        QVERIFY(r.checksumOk);
        QCOMPARE(r.baud, 19200);
    }
    QVERIFY(!port.gone());
}

// The reader answers only at its own speed: a line set over RFC 2217 reaches
// the pty through ser2net, so after a change the reader answers at the new
// speed and not at the old.
void TestLinkNetwork::lineSettingReachesThePty()
{
    NetPort port;
    const NetOpenResult opened = port.open(server->rfc2217Url(), LineText(ReaderLine), OpenTimeoutMs);
    QVERIFY2(opened.error == PortError::None, qPrintable(opened.reason));
    QVERIFY(ExchangeAnswered(port, CmdReaderInfo));

    QVERIFY(port.applyLine(LineText(SlowLine)));
    QVERIFY(port.lineConfirmed());
    QCOMPARE(port.baud(), 9600);
    QCOMPARE(port.bitsPerChar(), 10);
    QVERIFY(!ExchangeOver(port, CmdReaderInfo)); // the reader is still at 19200
    QCOMPARE(sim->received().last().baud, 9600);

    sim->setLine(SlowLine);
    QVERIFY(ExchangeAnswered(port, CmdReaderInfo));
    QCOMPARE(sim->received().last().baud, 9600);

    QVERIFY(port.applyLine(LineText(ReaderLine)));
    QVERIFY(!ExchangeOver(port, CmdReaderInfo)); // the reader is at 9600 now
    QCOMPARE(sim->received().last().baud, 19200);

    QVERIFY(!port.applyLine(QStringLiteral("fast please")));
    QCOMPARE(port.baud(), 19200);
}

// Over socket:// the line is the server's: a new setting changes nothing on
// the pty, and the reader at the server's speed keeps answering.
void TestLinkNetwork::socketKeepsTheServersLine()
{
    NetPort port;
    QCOMPARE(port.open(server->socketUrl(), LineText(ReaderLine), OpenTimeoutMs).error,
             PortError::None);
    QVERIFY(port.applyLine(LineText(SlowLine)));
    QVERIFY(!port.lineConfirmed());
    QCOMPARE(port.baud(), 9600);
    QVERIFY(ExchangeAnswered(port, CmdReaderInfo));
    QCOMPARE(sim->received().last().baud, 19200);
}

void TestLinkNetwork::writesLeaveAtOnce_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("rfc2217") << true;
    QTest::newRow("socket") << false;
}

// The frame's five writes reach the server with the link's pauses between
// them and no more: TCP must not hold a small write back until the one
// before is acknowledged, which on loopback costs 40 ms a frame.
void TestLinkNetwork::writesLeaveAtOnce()
{
    QFETCH(bool, rfc2217);
    const QByteArray reply = BuildReplyFrame("R07 87654321");
    TcpPeer peer(TcpPeer::Answer, rfc2217 ? Ser2NetOpening + AnswersTo19200e81 : QByteArray(), reply);
    NetPort port;
    const NetOpenResult r =
        port.open(QStringLiteral("%1://127.0.0.1:%2").arg(rfc2217 ? "rfc2217" : "socket").arg(peer.port()),
                  LineText(ReaderLine), OpenTimeoutMs);
    QVERIFY2(r.error == PortError::None, qPrintable(r.reason));
    constexpr int Frames = 7;
    for (int i = 0; i < Frames; ++i) QVERIFY(ExchangeAnswered(port, CmdReaderInfo));
    QList<qint64> spreads = peer.frameSpreads();
    QVERIFY(spreads.size() >= Frames);
    std::sort(spreads.begin(), spreads.end());
    const qint64 median = spreads.at(spreads.size() / 2);
    // Sharp below: the pauses are the link's (1 + 5 + 1 + 1 ms before the CR);
    // loose above, where the machine decides.
    constexpr qint64 Pauses = 2 * PauseAfterByteMs + PauseAfterTextMs + PauseAfterByteMs;
    constexpr qint64 HeldBackMs = 30;
    QVERIFY2(median >= Pauses - 1 && median < HeldBackMs, qPrintable(QString::number(median)));
}

void TestLinkNetwork::nobodyListening_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("rfc2217") << QStringLiteral("rfc2217");
    QTest::newRow("socket") << QStringLiteral("socket");
}

void TestLinkNetwork::nobodyListening()
{
    QFETCH(QString, scheme);
    const uint16_t free = Ser2Net::FreeLoopbackPort();
    NetPort port;
    QElapsedTimer t;
    t.start();
    const NetOpenResult r = port.open(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(free),
                                      LineText(ReaderLine), OpenTimeoutMs);
    QCOMPARE(r.error, PortError::Refused);
    // The system's own error beside the kind, as PortError.h tells it.
    QCOMPARE(r.osError, ECONNREFUSED);
    QVERIFY2(t.elapsed() < PromptMs, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(r.address, QStringLiteral("127.0.0.1:%1").arg(free));
    QVERIFY(!port.isOpen());
    uint8_t b = 0;
    QVERIFY(!port.readByte(b));
    QVERIFY(!port.write("x", 1));
}

// A name the resolver does not know. The name goes to a lookup of the
// test's own, never to the system's resolver, which would ask the network.
namespace
{
std::atomic<int> NamesLookedUp{0};
int UnknownName(const char*, const char*, const addrinfo*, addrinfo** list)
{
    ++NamesLookedUp;
    *list = nullptr;
    return EAI_NONAME;
}
} // namespace

void TestLinkNetwork::unresolvedName()
{
    SetNameLookup(&UnknownName);
    const auto systemLookup = qScopeGuard([] { SetNameLookup(nullptr); });
    NamesLookedUp = 0;
    NetPort port;
    QElapsedTimer t;
    t.start();
    const NetOpenResult r = port.open(QStringLiteral("rfc2217://reader-7:4001"),
                                      LineText(ReaderLine), OpenTimeoutMs);
    QCOMPARE(r.error, PortError::Unresolved);
    QCOMPARE(NamesLookedUp.load(), 1);
    QVERIFY2(r.reason.contains(QStringLiteral("reader-7")), qPrintable(r.reason));
    QVERIFY(t.elapsed() < OpenTimeoutMs + PromptMs);
    QCOMPARE(port.open(QStringLiteral("rfc2217://$(reboot):1"), QString()).error,
             PortError::BadUrl);
}

// A name's lookup may give several addresses: where the first (::1 here)
// has nobody listening, the next is tried. The name goes only to this
// test's own lookup, which answers with two numeric addresses.
namespace
{
int LoopbackPair(const char*, const char* port, const addrinfo* hints, addrinfo** list)
{
    ++NamesLookedUp;
    addrinfo numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    addrinfo* first = nullptr;
    addrinfo* second = nullptr;
    const int code = getaddrinfo("127.0.0.1", port, &numeric, &second);
    if (code != 0) return code;
    if (getaddrinfo("::1", port, &numeric, &first) != 0 || !first) {
        *list = second; // no IPv6 here: the one address
        return 0;
    }
    addrinfo* last = first;
    while (last->ai_next)
        last = last->ai_next;
    last->ai_next = second; // freeaddrinfo frees node by node
    *list = first;
    return 0;
}
} // namespace

void TestLinkNetwork::nameThroughResolver()
{
    SetNameLookup(&LoopbackPair);
    const auto systemLookup = qScopeGuard([] { SetNameLookup(nullptr); });
    NamesLookedUp = 0;
    const QByteArray reply = BuildReplyFrame("R07 87654321");
    TcpPeer peer(TcpPeer::Answer, QByteArray(), reply);
    NetPort port;
    const NetOpenResult r = port.open(QStringLiteral("socket://reader-7:%1").arg(peer.port()),
                                      LineText(ReaderLine), OpenTimeoutMs);
    QVERIFY2(r.error == PortError::None, qPrintable(r.reason));
    QCOMPARE(NamesLookedUp.load(), 1);
    QCOMPARE(r.address, QStringLiteral("127.0.0.1:%1").arg(peer.port()));
    QVERIFY(ExchangeAnswered(port, CmdReaderInfo));
    QCOMPARE(Received.LastReply, reply);
}

// Bytes a server sends before the line is set (a banner, noise at its old
// speed) are no part of the first reply.
void TestLinkNetwork::greetingBeforeLineIsNoReply()
{
    const QByteArray reply = BuildReplyFrame("R07 87654321");
    TcpPeer peer(TcpPeer::Answer, QByteArray("ser2net port 4001\r\n") + Ser2NetOpening + AnswersTo19200e81,
                 reply);
    NetPort port;
    const NetOpenResult r = port.open(QStringLiteral("rfc2217://127.0.0.1:%1").arg(peer.port()),
                                      LineText(ReaderLine), OpenTimeoutMs);
    QVERIFY2(r.error == PortError::None, qPrintable(r.reason));
    constexpr int LookMs = 50;
    QElapsedTimer t;
    t.start();
    QByteArray before;
    uint8_t b = 0;
    while (t.elapsed() < LookMs)
        if (port.readByte(b)) before.append(char(b));
    QCOMPARE(before, QByteArray());
    QVERIFY(ExchangeAnswered(port, CmdReaderInfo));
    QCOMPARE(Received.LastReply, reply);
}

// A listener whose queue is full drops the connection attempt: the opening
// waits its time-out and says so, neither sooner by much nor later.
void TestLinkNetwork::connectTimesOut()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
    QVERIFY(::listen(listener, 0) == 0);
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0);
    // Fill the queue: connections that complete until one no longer does.
    QList<int> fillers;
    for (int i = 0; i < 8; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers << s;
        pollfd p{s, POLLOUT, 0};
        if (::poll(&p, 1, 100) == 0) break;
    }
    NetPort port;
    QElapsedTimer t;
    t.start();
    const NetOpenResult r = port.open(QStringLiteral("socket://127.0.0.1:%1").arg(ntohs(a.sin_port)),
                                      QString(), ShortOpenTimeoutMs);
    const qint64 took = t.elapsed();
    for (const int s : fillers) ::close(s);
    ::close(listener);
    QCOMPARE(r.error, PortError::TimedOut);
    QVERIFY2(took >= ShortOpenTimeoutMs - 5 && took < ShortOpenTimeoutMs + PromptMs,
             qPrintable(QString::number(took)));
}

void TestLinkNetwork::silentServer_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("rfc2217") << true;
    QTest::newRow("socket") << false;
}

// A server that accepts and never answers: the opening (rfc2217) or the
// exchange (socket) ends within its bound, with a clear outcome.
void TestLinkNetwork::silentServer()
{
    QFETCH(bool, rfc2217);
    TcpPeer peer(TcpPeer::Silent, {}, {});
    NetPort port;
    QElapsedTimer t;
    t.start();
    const NetOpenResult r =
        port.open(QStringLiteral("%1://127.0.0.1:%2").arg(rfc2217 ? "rfc2217" : "socket").arg(peer.port()),
                  LineText(ReaderLine), ShortOpenTimeoutMs);
    if (rfc2217) {
        QCOMPARE(r.error, PortError::NotRfc2217);
        QVERIFY2(t.elapsed() >= ShortOpenTimeoutMs - 5 && t.elapsed() < ShortOpenTimeoutMs + PromptMs,
                 qPrintable(QString::number(t.elapsed())));
        QVERIFY(!port.isOpen());
        // What it was offered: the Telnet negotiation and nothing else.
        QCOMPARE(peer.received().toHex(' '), Hex("fffb00 fffd00 fffb03 fffd03 fffb2c").toHex(' '));
        return;
    }
    QCOMPARE(r.error, PortError::None);
    t.restart();
    QVERIFY(!ExchangeOver(port, CmdReaderInfo));
    QVERIFY2(t.elapsed() >= ReplyWindowMs && t.elapsed() < ReplyWindowMs + PromptMs,
             qPrintable(QString::number(t.elapsed())));
    QVERIFY(!port.gone());
}

void TestLinkNetwork::telnetInsideReply_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<QByteArray>("wire");  // the reply as the server sends it
    QTest::addColumn<QByteArray>("frame"); // what the link must receive

    // A reply whose payload carries 0xFF (a card number byte, say).
    const QByteArray frame = BuildReplyFrame(QByteArray("R07 8765\xff" "321", 12));
    QByteArray wire = frame;
    wire.replace(QByteArray(1, '\xff'), Hex("ffff"));
    // Telnet commands in the middle: NOP, a modem-state notice, WILL ECHO, GA.
    wire.insert(3, Hex("fff1"));
    wire.insert(9, Hex("fffa2c6b30fff0 fffb01"));
    wire.insert(wire.size() - 1, Hex("fff9"));
    QTest::newRow("rfc2217") << true << wire << frame;
    // Raw: every byte is data, 0xFF included, and nothing is undone.
    QTest::newRow("socket, 0xFF as it is") << false << frame << frame;
}

void TestLinkNetwork::telnetInsideReply()
{
    QFETCH(bool, rfc2217);
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, frame);
    TcpPeer peer(TcpPeer::Answer, rfc2217 ? Ser2NetOpening + AnswersTo19200e81 : QByteArray(), wire);
    NetPort port;
    const NetOpenResult r =
        port.open(QStringLiteral("%1://127.0.0.1:%2").arg(rfc2217 ? "rfc2217" : "socket").arg(peer.port()),
                  LineText(ReaderLine), OpenTimeoutMs);
    QVERIFY2(r.error == PortError::None, qPrintable(r.reason));
    for (int i = 0; i < 2; ++i) {
        Received.LastReply.clear();
        QVERIFY(ExchangeAnswered(port, CmdReaderInfo));
        QCOMPARE(Received.LastReply.toHex(' '), frame.toHex(' '));
    }
    const QByteArray got = peer.received();
    const QByteArray command = BuildCommandFrame(CmdReaderInfo);
    QVERIFY(got.count(command) >= 2);
    if (rfc2217) QVERIFY2(got.contains(Hex("fffe01")), "WILL ECHO not refused");
}

void TestLinkNetwork::floodingServer_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("rfc2217") << true;
    QTest::newRow("socket") << false;
}

// A server that sends without end and never a frame: the exchange ends once
// the window and the extra time are over, as on a serial line that floods.
void TestLinkNetwork::floodingServer()
{
    QFETCH(bool, rfc2217);
    TcpPeer peer(TcpPeer::Flood, rfc2217 ? Ser2NetOpening + AnswersTo19200e81 : QByteArray("x"), {});
    NetPort port;
    const NetOpenResult r =
        port.open(QStringLiteral("%1://127.0.0.1:%2").arg(rfc2217 ? "rfc2217" : "socket").arg(peer.port()),
                  LineText(ReaderLine), OpenTimeoutMs);
    QVERIFY2(r.error == PortError::None, qPrintable(r.reason));
    constexpr uint32_t ExtraMs = 200;
    QElapsedTimer t;
    t.start();
    QVERIFY(!ExchangeOver(port, CmdReaderInfo, ExtraMs));
    QVERIFY2(t.elapsed() < ReplyWindowMs + ExtraMs + PromptMs, qPrintable(QString::number(t.elapsed())));
}

// A write larger than the socket takes at once goes out in several send()s:
// every byte arrives, in order, and the write says so.
void TestLinkNetwork::shortSendsCompleted()
{
    // More than the largest send buffer the kernel grows a socket's to
    // (tcp_wmem's third figure), twice over: send() cannot take it at once.
    constexpr int FallbackSendBufferMax = 4 * 1024 * 1024;
    QFile wmem(QStringLiteral("/proc/sys/net/ipv4/tcp_wmem"));
    int sendBufferMax = FallbackSendBufferMax;
    if (wmem.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> figures = wmem.readAll().simplified().split(' ');
        sendBufferMax = std::max(sendBufferMax, figures.value(2).toInt());
    }
    const int bytes = 2 * sendBufferMax;
    // A byte's value follows its place, with a period that no buffer size
    // divides, so a piece left out or sent twice shows.
    constexpr int Period = 251;
    QByteArray data(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        data[i] = char(i % Period);
    SlowReadingServer peer;
    NetPort port;
    const NetOpenResult r = port.open(QStringLiteral("socket://127.0.0.1:%1").arg(peer.port()),
                                      LineText(ReaderLine), OpenTimeoutMs);
    QVERIFY2(r.error == PortError::None, qPrintable(r.reason));
    QVERIFY(port.write(data.constData(), bytes));
    port.close();
    const QByteArray got = peer.received();
    QCOMPARE(got.size(), data.size());
    QVERIFY(got == data);
}

// ser2net dies while the reader has not yet answered: the port reads as gone
// at once, and its reads still take their millisecond.
void TestLinkNetwork::ser2netKilledMidExchange()
{
    NetPort port;
    QCOMPARE(port.open(server->rfc2217Url(), LineText(ReaderLine), OpenTimeoutMs).error,
             PortError::None);
    QVERIFY(ExchangeAnswered(port, CmdReaderInfo));
    SimFault silent;
    silent.name = QStringLiteral("no-answer");
    sim->addFault(silent);
    const QByteArray frame = BuildCommandFrame(CmdReaderInfo);
    QVERIFY(port.write(frame.constData(), int(frame.size())));
    server->kill();
    QElapsedTimer t;
    t.start();
    uint8_t b = 0;
    while (!port.gone() && t.elapsed() < 5000) QVERIFY(!port.readByte(b));
    QVERIFY(port.gone());
    QVERIFY2(t.elapsed() < PromptMs, qPrintable(QString::number(t.elapsed())));
    constexpr int Reads = 20;
    QElapsedTimer r;
    r.start();
    for (int i = 0; i < Reads; ++i) QVERIFY(!port.readByte(b));
    QVERIFY2(r.elapsed() >= Reads - 1, qPrintable(QString::number(r.elapsed())));
    QVERIFY(!port.write(frame.constData(), int(frame.size())));
    QVERIFY(!port.applyLine(LineText(SlowLine)));
}

QTEST_GUILESS_MAIN(TestLinkNetwork)
#include "tst_link_network.moc"
