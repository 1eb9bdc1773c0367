// The tool's end of a simulated reader's line, in plain POSIX: what a serial
// program does with the device behind COMn.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

class ToolLine
{
  public:
    ToolLine() = default;
    ~ToolLine();
    ToolLine(const ToolLine&) = delete;
    ToolLine& operator=(const ToolLine&) = delete;

    // Opens the device (following the COMn link) raw, at the given baud rate.
    bool open(const QString& path, int baud);
    void close();
    bool isOpen() const { return fd >= 0; }
    bool setBaud(int baud);

    bool write(const QByteArray& bytes);
    // Sends the command frame for text and collects what comes back. The wait
    // ends at the reply's CR, so the default is long enough for a busy machine
    // at no cost to a reader that answers; checks for silence name their wait.
    QByteArray exchange(const QByteArray& text,
                        std::chrono::milliseconds wait = std::chrono::milliseconds(2000));
    // Reads until a CR arrives (and the reply is taken whole) or the time is up.
    QByteArray readReply(std::chrono::milliseconds wait);
    // Reads whatever arrives for the whole time, up to limit bytes.
    QByteArray readFor(std::chrono::milliseconds wait, int limit = 1 << 20);
    // True when the line reports that the other end has gone.
    bool hungUp() const;

    // Milliseconds from the end of the last write to the reply's CR (or to the
    // end of the wait).
    qint64 lastReplyMs = 0;
    int reads = 0; // reads that brought bytes during the last readReply()

  private:
    int fd = -1;
};
