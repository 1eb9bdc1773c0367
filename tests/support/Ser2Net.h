// A real ser2net for the tests: started with a configuration of its own (in a
// temporary folder), listening on loopback only, on ports chosen free, with
// two accepters in front of one serial device (a pty whose other end a
// simulated reader serves): telnet(rfc2217) and raw tcp.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>

class Ser2Net
{
  public:
    // rawLine: the line ser2net sets for the raw accepter, which nobody can
    // change over the network ("19200n81"); the rfc2217 accepter starts at
    // 9600n81 until a client sets another.
    explicit Ser2Net(const QString& device, const QString& rawLine = QStringLiteral("19200n81"));
    ~Ser2Net(); // stops it
    Ser2Net(const Ser2Net&) = delete;
    Ser2Net& operator=(const Ser2Net&) = delete;

    // Writes the configuration, starts ser2net and waits until both ports
    // listen. False with error when it does not run.
    bool start(QString* error = nullptr);
    // Ends it with SIGTERM, or at once with SIGKILL (a server that dies).
    void stop();
    void kill();
    bool isRunning() const;

    uint16_t rfc2217Port() const { return telnetPort; }
    uint16_t rawPort() const { return tcpPort; }
    QString rfc2217Url() const;
    QString socketUrl() const;
    QString configText() const { return config; }
    // What ser2net wrote on its standard output and error so far.
    QString output();

    // Waits until ser2net no longer has the serial device open (it closes it
    // a moment after its client goes, and puts back the line it found, which
    // would undo the line of whoever opens the device meanwhile). False when
    // it still holds it after timeoutMs.
    bool waitUntilDeviceClosed(int timeoutMs);

    // A loopback TCP port nobody listens on at this moment.
    static uint16_t FreeLoopbackPort();
    // Whether something listens on 127.0.0.1:port (from /proc/net/tcp; no
    // connection is made, which would open the serial device behind it).
    static bool Listening(uint16_t port);

  private:
    QString device;
    QString rawLine;
    QTemporaryDir dir;
    QProcess process;
    QString config;
    QString log;
    uint16_t telnetPort = 0;
    uint16_t tcpPort = 0;
};
