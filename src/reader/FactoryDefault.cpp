#include "FactoryDefault.h"

#include "CommandSet.h"
#include "Exchange.h"

namespace reader
{

namespace
{

constexpr int Attempts = 2;

enum class AttemptOutcome { Failed, Done, Stopped };

bool Exchange(const QByteArray& command, ReaderReport& report, int replyLength = 0)
{
    const bool answered = SendCommand(command) && (replyLength == 0 || RxCount == replyLength);
    report.exchanged(command, answered);
    return answered;
}

// One attempt fails at the first command left unanswered. No command goes out
// after a stop request.
AttemptOutcome FactoryAttempt(ReaderReport& report)
{
    Pause(CommandPause);
    if (!Exchange(CmdReaderInfo, report, ReaderInfoReplyLength)) return AttemptOutcome::Failed;
    const QByteArray id = SettingValue::id(FactoryId).idText;
    const QByteArray commands[] = {
        CmdSetReaderId(ReplyField(LastReply, SerialNumberField), id),
        CmdSetOutputMode(FactoryMode.mode, FactoryMode.wiegand, FactoryMode.rs485),
        CmdSetLineSetting(FactoryLineSetting),
    };
    for (const QByteArray& command : commands) {
        if (report.stopRequested()) return AttemptOutcome::Stopped;
        Pause(CommandPause);
        if (!Exchange(command, report)) return AttemptOutcome::Failed;
    }
    return AttemptOutcome::Done;
}

} // namespace

SettingOutcome RunFactoryDefault(const ReaderPort& port, const QString& modeText,
                                 ReaderReport& report)
{
    OpenedPort opened(port, modeText);
    if (!opened.isOpen()) {
        report.portNotOpened(port);
        return SettingOutcome::PortNotOpened;
    }
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (report.stopRequested()) return SettingOutcome::Interrupted;
        switch (FactoryAttempt(report)) {
        case AttemptOutcome::Done:
            return SettingOutcome::Done;
        case AttemptOutcome::Stopped:
            return SettingOutcome::Interrupted;
        case AttemptOutcome::Failed:
            break;
        }
    }
    return SettingOutcome::NotAnswered;
}

} // namespace reader
