// The frame trace: the logging category "nxr.link", off by default. Turned on
// with QT_LOGGING_RULES="nxr.link.debug=true" (or nxr300-config --trace), it
// logs each opening and its failure with the reason, and each frame sent and
// received, with a millisecond time stamp, the COM number, the device and the
// line setting.
#pragma once

#include "Comm.h"

#include <QByteArray>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLink)

// Called by the port and the frame exchange; they cost a check of the
// category when it is off. where is the port's TraceWhere, kept by the port
// from its opening to its closing.
void TraceOpen(const ComPort& port, const QString& modeText, const PortOpenResult& result);
void TraceClose(const QString& where);
// What an opening did with the kernel's RS485 mode; nothing when it was left.
void TraceRs485(const QString& where, const Rs485Change& change);
void TraceSent(const QString& where, const QByteArray& frame);
// A call on the line that failed ("write", "read"), and how.
void TraceLineFailure(const QString& where, const char* call, const LineResult& result);
// The driver did not take the line setting of an opening.
void TraceLineRefused(const QString& where, const QString& modeText, const AppliedLine& applied);
// Bytes that came back as the echo of what was sent, and were dropped.
void TraceEcho(const QString& where, const QByteArray& echo);
// What came back within the reply window: a frame, or bytes that make none.
void TraceReceived(const QString& where, const QByteArray& bytes, bool frameOk);

// "COM3 /dev/ttyUSB0 19200,e,8,1", or the device alone when it was named by
// its path: the port on each line of the trace.
QString TraceWhere(int commNo, const QString& device, const QString& modeText);

// The bytes of a frame made readable: printable ASCII as it is, TAB, CR and
// LF by name, any other byte as <hh>.
QString TraceBytes(const QByteArray& bytes);
