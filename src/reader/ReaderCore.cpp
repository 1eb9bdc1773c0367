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

Reply ExchangeCommand(CommPort& comm, const QByteArray& command, ReaderReport& report,
                      int replyLength)
{
    const bool answered = SendCommand(comm, command) &&
                          (replyLength == AnyReplyLength || comm.RxCount == replyLength);
    // An answered exchange ended a frame with the right checksum: its Reply
    // is valid. One that was not hands on none, whatever came.
    const Reply reply = answered ? ReceivedReply(comm) : Reply();
    report.exchanged(command, reply);
    return reply;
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

void Pause(std::chrono::milliseconds pause)
{
    Sleep(static_cast<uint32_t>(pause.count()));
}

} // namespace reader
