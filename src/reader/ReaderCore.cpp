#include "ReaderCore.h"

#include "Comm.h"
#include "Exchange.h"
#include "Platform.h"

namespace reader
{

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

namespace
{
constexpr int StopBitsTenths = 10;
}

QString AppliedLineText(const AppliedLine& line)
{
    const QString stop = line.line.stopBits % StopBitsTenths == 0
                             ? QString::number(line.line.stopBits / StopBitsTenths)
                             : QString::number(line.line.stopBits / double(StopBitsTenths));
    return QStringLiteral("%1,%2,%3,%4")
        .arg(line.line.baud)
        .arg(QLatin1Char(line.line.parity))
        .arg(line.line.dataBits)
        .arg(stop);
}

LinkFault LinkFaultOf(const CommPort& comm)
{
    LinkFault fault;
    const LineResult written = comm.LastWriteResult();
    const LineResult read = comm.LastReadResult();
    const LineResult& gone = written.error == PortError::NoDevice ? written : read;
    if (gone.error == PortError::NoDevice) {
        fault.kind = LinkFault::Kind::PortVanished;
        fault.osError = gone.osError;
        return fault;
    }
    if (comm.LastLineApplied().refused) {
        fault.kind = LinkFault::Kind::LineRefused;
        fault.osError = comm.LastLineApplied().osError;
        if (comm.LastLineApplied().line.baud > 0)
            fault.lineSetting = AppliedLineText(comm.LastLineApplied());
    }
    return fault;
}

void Pause(std::chrono::milliseconds pause)
{
    platform::Sleep(static_cast<uint32_t>(pause.count()));
}

} // namespace reader
