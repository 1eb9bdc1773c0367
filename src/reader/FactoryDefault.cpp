#include "FactoryDefault.h"

#include "CommandSet.h"

namespace reader
{

namespace
{

constexpr int Attempts = 2;

enum class AttemptOutcome { Failed, Done, Stopped };

// One attempt fails at the first command left unanswered. No command goes out
// after a stop request.
AttemptOutcome FactoryAttempt(CommPort& comm, ReaderReport& report)
{
    Pause(CommandPause);
    const Reply info = ExchangeCommand(comm, CmdReaderInfo, report, ReaderInfoReplyLength);
    if (!info.valid()) return AttemptOutcome::Failed;
    const QByteArray id = ReaderId::ofValue(FactoryId).text();
    const QByteArray commands[] = {
        CmdSetReaderId(info.serialNumber(), id),
        CmdSetOutputMode(FactoryMode.mode, FactoryMode.wiegand, FactoryMode.rs485),
        CmdSetLineSetting(FactoryLineSetting),
    };
    for (const QByteArray& command : commands) {
        if (report.stopRequested()) return AttemptOutcome::Stopped;
        Pause(CommandPause);
        if (!ExchangeCommand(comm, command, report).valid()) return AttemptOutcome::Failed;
    }
    return AttemptOutcome::Done;
}

SettingOutcome FactoryAttempts(CommPort& comm, ReaderReport& report)
{
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (report.stopRequested()) return SettingOutcome::Interrupted;
        switch (FactoryAttempt(comm, report)) {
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

} // namespace

SettingResult RunFactoryDefault(const ReaderPort& port, const QString& modeText,
                                ReaderReport& report)
{
    CommPort comm;
    if (!OpenReaderPort(comm, port, modeText, report)) return {SettingOutcome::PortNotOpened, {}};
    return RunFactoryDefault(comm, report);
}

SettingResult RunFactoryDefault(CommPort& comm, ReaderReport& report)
{
    return SettingResultOf(FactoryAttempts(comm, report), comm);
}

} // namespace reader
