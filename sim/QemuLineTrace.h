// The line setting a guest system set on QEMU's emulated FTDI adapter, read
// from QEMU's trace of that adapter (-trace 'usb_serial_set_*' -D FILE).
//
// With the adapter's far end on a pty (-chardev serial,path=SLAVE) QEMU hands
// the guest's speed on to the pty, but the pty drops the parity; the trace
// keeps all of it: "usb_serial_set_baud dev 0:1 baud rate 9600" and
// "usb_serial_set_data dev 0:1 parity E, data bits 8, stop bits 1" for every
// change the guest makes. A simulated reader behind such an adapter answers
// only at its whole line setting: while the trace has told no line, or told
// one the reader cannot receive (other than 8 data bits and 1 stop bit), it
// answers nothing, and never falls back to the speed alone.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>

struct QemuLine {
    int baud = 0;     // 0: not told yet
    char parity = 0;  // n e o m s; 0: not told yet
    int dataBits = 0; // 0: not told yet
    int stopBits = 0; // 0: not told yet
    bool operator==(const QemuLine& o) const
    {
        return baud == o.baud && parity == o.parity && dataBits == o.dataBits &&
               stopBits == o.stopBits;
    }
    bool operator!=(const QemuLine& o) const { return !(*this == o); }
};

// "9600,e,8,1"; a part not told yet is "?".
QString QemuLineText(const QemuLine& line);

// Applies one line of QEMU's log to line. Returns true when it was one of the
// adapter's line-setting events (and line took it), false for any other line,
// which leaves line as it was.
bool ApplyQemuTraceLine(const QByteArray& text, QemuLine* line);

// What a simulated reader learns as the parity (SimReader::ParitySource) from
// the line a guest set: the parity letter while that line is 8 data bits and
// 1 stop bit; NotReceivable ('?') while nothing has been told or the line
// cannot carry the reader's frames, which matches no reader's parity.
constexpr char NotReceivable = '?';
char ReceivableParity(const QemuLine& line);

class QemuLineTrace
{
  public:
    using LogFunction = std::function<void(const QString& line)>;

    // path: QEMU's log file (-D). It need not exist yet; what QEMU appends
    // is read at each call. log, when given, hears of every change of line.
    explicit QemuLineTrace(QString path, LogFunction log = {});

    // The line as the trace tells it up to now. Thread-safe.
    QemuLine current();
    // ReceivableParity(current()), for SimReader::setParitySource.
    char parity();

  private:
    void readNew();

    const QString path;
    const LogFunction logFn;
    std::mutex m;
    qint64 offset = 0;
    QByteArray partial; // a line QEMU has not finished writing
    QemuLine line;
};
