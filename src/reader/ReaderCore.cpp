#include "ReaderCore.h"

#include "Comm.h"
#include "Exchange.h"
#include "Platform.h"

namespace reader
{

QString ReaderPort::name() const
{
    return isCom() ? QStringLiteral("COM%1").arg(commNo) : device;
}

bool OpenReaderPort(CommPort& comm, const ReaderPort& port, const QString& modeText,
                    ReaderReport& report)
{
    const bool opened = port.isCom() ? comm.OpenComm(port.commNo, modeText)
                                     : comm.OpenCommDevice(port.device, modeText);
    if (!opened) report.portNotOpened(port, comm.LastOpenResult());
    if (opened && comm.LastOpenResult().staleExclusive)
        report.staleExclusiveFound(port, comm.LastOpenResult().device);
    if (opened && comm.Rs485Outcome().request != Rs485Request::Leave)
        report.rs485Applied(port, comm.Rs485Outcome());
    return opened;
}

bool ExchangeCommand(CommPort& comm, const QByteArray& command, ReaderReport& report,
                     int replyLength)
{
    const bool answered = SendCommand(comm, command) &&
                          (replyLength == AnyReplyLength || comm.RxCount == replyLength);
    report.exchanged(command, answered);
    return answered;
}

QString LineSettingText(int index)
{
    if (index < 0 || index >= BaudRateCount) return QString();
    return QString::fromLatin1(BaudRateList[index]);
}

int LineSettingIndex(const QString& modeText)
{
    for (int index = 0; index < BaudRateCount; ++index) {
        if (modeText == QLatin1String(BaudRateList[index])) return index;
    }
    return -1;
}

int DigitAt(const QByteArray& reply, FieldPosition field)
{
    const QByteArray c = ReplyField(reply, field);
    if (c.size() != 1 || c[0] < '0' || c[0] > '9') return -1;
    return c[0] - '0';
}

int DecimalField(const QByteArray& field)
{
    if (field.isEmpty()) return -1;
    int value = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

void Pause(std::chrono::milliseconds pause)
{
    Sleep(static_cast<uint32_t>(pause.count()));
}

} // namespace reader
