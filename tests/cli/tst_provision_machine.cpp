// The state machine one reader goes through in nxr300 provision, played
// in-process against a scripted reader: each row is a conversation with a
// fault at one step (a late reply, another reader, silence, Ctrl-C, a log
// that cannot be written), an acknowledgement of its own for the settings,
// or an ID pool used up. The program as a whole is tested in
// tst_cli_provision against the simulated reader.
#include "CommandSet.h"
#include "Frame.h"
#include "ProvisionMachine.h"

#include <QTest>

namespace
{

constexpr reader::OutputMode Wiegand26{0, 0, 1};
constexpr reader::OutputMode Rs485_32{1, 0, 1};
constexpr int Line9600 = 2;  // "9600,n,8,1"
constexpr int Line19200 = 5; // "19200,e,8,1"
constexpr int FoundId = 1;
constexpr int PoolId = 10;
const QByteArray Serial = "AB123456";
const QByteArray OtherSerial = "CD999999";
constexpr int OtherId = 42;
const QByteArray Version = "V1.05";

// What goes wrong in a conversation, and from which step on.
enum class Fault {
    None,
    LateReply, // the step's first read gets a reply meant for an earlier command
    Swap,      // another reader answers from the step on
    Silent,    // the reader stops answering at the step
    Stop,      // Ctrl-C at the step
    LogFails,  // the log cannot be written from the step on
    SilentAndLogFails,
    KeepsLine, // the line setting acknowledged, the old one kept
};

struct Script {
    Fault fault = Fault::None;
    ProvisionStep at = ProvisionStep::Read;
    QByteArray ackPayload; // what the reader answers a setting with; empty: its own frame
    ProvisionSettings holds{FoundId, Wiegand26, Line19200}; // the reader as it comes
};

Script At(Fault fault, ProvisionStep at, const QByteArray& ackPayload = QByteArray())
{
    Script s;
    s.fault = fault;
    s.at = at;
    s.ackPayload = ackPayload;
    return s;
}

// What a conversation left.
struct Played {
    ProvisionAction finished;
    QList<ProvisionRecord> written; // the lines the log took
    QList<ProvisionAction::Kind> actions;
    QStringList sent;         // the setting commands that went out, by step
    ProvisionSettings reader; // what the reader holds at the end
};

ProvisionStep StepShown(WorkerState state, ProvisionStep before)
{
    switch (state) {
    case WorkerState::Reading:
        return ProvisionStep::Read;
    case WorkerState::SettingMode:
        return ProvisionStep::Mode;
    case WorkerState::SettingId:
        return ProvisionStep::Id;
    case WorkerState::SettingLine:
        return ProvisionStep::Line;
    case WorkerState::Verifying:
        return ProvisionStep::Verify;
    default:
        return before;
    }
}

QByteArray SettingHead(reader::ReaderSetting setting)
{
    switch (setting) {
    case reader::ReaderSetting::OutputMode:
        return CmdSetOutputModeHead;
    case reader::ReaderSetting::Id:
        return CmdSetReaderIdHead;
    case reader::ReaderSetting::LineSetting:
        break;
    }
    return CmdSetLineSettingHead;
}

ProvisionStep SettingStep(reader::ReaderSetting setting)
{
    switch (setting) {
    case reader::ReaderSetting::OutputMode:
        return ProvisionStep::Mode;
    case reader::ReaderSetting::Id:
        return ProvisionStep::Id;
    case reader::ReaderSetting::LineSetting:
        break;
    }
    return ProvisionStep::Line;
}

// One reader's conversation, the scripted reader answering each action as
// the worker would report it.
Played Play(ProvisionMachine& machine, IdBook& book, const Script& script,
            const QByteArray& serial = Serial)
{
    Played p;
    ProvisionSettings held = script.holds;
    int portLine = held.lineIndex;
    ProvisionStep step = ProvisionStep::Read;
    QList<ProvisionStep> lateDone;
    bool stopped = false;
    ProvisionAction a = machine.begin(serial, held.readerId(), held.lineIndex);
    for (int guard = 0; a.kind != ProvisionAction::Kind::Finished; ++guard) {
        if (guard > 100) {
            qWarning("the conversation does not end");
            break;
        }
        p.actions << a.kind;
        if (a.showsState) step = StepShown(a.state, step);
        const bool faulty = script.fault != Fault::None && step >= script.at;
        const bool silent =
            faulty && (script.fault == Fault::Silent || script.fault == Fault::SilentAndLogFails);
        const bool swapped = faulty && script.fault == Fault::Swap;
        stopped = stopped || (faulty && script.fault == Fault::Stop);
        const bool heard = !silent && portLine == held.lineIndex;
        ProvisionOutcome o;
        switch (a.kind) {
        case ProvisionAction::Kind::ReadInformation:
            if (stopped || !heard) break;
            if (faulty && script.fault == Fault::LateReply && !lateDone.contains(step)) {
                // The exchange refuses the late frame: nothing read.
                lateDone << step;
                break;
            }
            o.info.versionRead = o.info.modeRead = true;
            o.info.version = Version;
            o.info.mode = held.mode;
            break;
        case ProvisionAction::Kind::Settle:
            break;
        case ProvisionAction::Kind::Ask:
            o.answered = heard;
            break;
        case ProvisionAction::Kind::OpenAt:
            portLine = a.lineIndex;
            o.ok = true;
            break;
        case ProvisionAction::Kind::AskVerify:
            if (stopped || !heard) break;
            o.answered = true;
            o.id = held.readerId();
            if (swapped) {
                o.other = OtherSerial;
                o.id = reader::ReaderId::ofValue(OtherId);
            }
            break;
        case ProvisionAction::Kind::SendSetting: {
            if (stopped) {
                o.setting = reader::SettingOutcome::Interrupted;
                break;
            }
            if (!heard) break; // its "A00B" went unanswered: nothing sent
            if (swapped) {
                o.other = OtherSerial;
                o.setting = reader::SettingOutcome::Interrupted;
                break;
            }
            o.settingSent = true;
            p.sent << StepName(SettingStep(a.value.setting));
            const QByteArray head = SettingHead(a.value.setting);
            const QByteArray frame =
                BuildReplyFrame(script.ackPayload.isEmpty() ? head : script.ackPayload);
            if (!Reply(frame).answers(head + Serial)) break;
            o.setting = reader::SettingOutcome::Done;
            if (a.value.setting == reader::ReaderSetting::OutputMode) held.mode = a.value.mode;
            if (a.value.setting == reader::ReaderSetting::Id) held.id = a.value.readerId.value();
            if (a.value.setting == reader::ReaderSetting::LineSetting &&
                script.fault != Fault::KeepsLine)
                held.lineIndex = a.value.lineIndex;
            break;
        }
        case ProvisionAction::Kind::WriteAhead:
        case ProvisionAction::Kind::WriteRecord:
            o.ok = !(faulty &&
                     (script.fault == Fault::LogFails || script.fault == Fault::SilentAndLogFails));
            if (o.ok) {
                p.written << a.record;
                book.record(a.record);
            }
            break;
        case ProvisionAction::Kind::Finished:
            break;
        }
        o.stopping = stopped;
        // The worker hands on every other serial its "A00B" exchanges met.
        if (swapped) o.other = OtherSerial;
        a = machine.next(o);
    }
    p.finished = a;
    p.reader = held;
    return p;
}

ProvisionMachineOptions Options(bool endWhenPoolEmpty = false)
{
    ProvisionMachineOptions o;
    o.port = QStringLiteral("COM3");
    o.target.mode = Rs485_32;
    o.target.lineIndex = Line9600;
    o.idRanges = QString::number(PoolId);
    o.endWhenPoolEmpty = endWhenPoolEmpty;
    return o;
}

QString SentSettings(const ProvisionSettings& s)
{
    return QStringLiteral("%1/%2%3%4/%5")
        .arg(s.id)
        .arg(s.mode.mode)
        .arg(s.mode.wiegand)
        .arg(s.mode.rs485)
        .arg(s.lineIndex);
}

} // namespace

Q_DECLARE_METATYPE(Script)

class TestProvisionMachine : public QObject
{
    Q_OBJECT

  private slots:
    void conversation_data();
    void conversation();
    void logFailsAhead();
    void idsUsedUp();
    void knownReaderKeepsItsId();
    void comesBackHoldingItsSettings_data();
    void comesBackHoldingItsSettings();
    void serialUnusable_data();
    void serialUnusable();
};

void TestProvisionMachine::conversation_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<bool>("logged");
    QTest::addColumn<WorkerEnd>("end");

    const QStringList all{QStringLiteral("mode"), QStringLiteral("id"), QStringLiteral("line")};
    const QString done = QStringLiteral("done");
    QTest::newRow("every setting")
        << Script{} << done << QString() << all << true << WorkerEnd::None;
    QTest::newRow("acknowledged with OK") << At(Fault::None, ProvisionStep::Read, "OK") << done
                                          << QString() << all << true << WorkerEnd::None;
    QTest::newRow("late reply at read") << At(Fault::LateReply, ProvisionStep::Read) << done
                                        << QString() << all << true << WorkerEnd::None;
    QTest::newRow("late reply at verify") << At(Fault::LateReply, ProvisionStep::Verify) << done
                                          << QString() << all << true << WorkerEnd::None;
    QTest::newRow("line acknowledged, old one kept")
        << At(Fault::KeepsLine, ProvisionStep::Line) << QStringLiteral("failed-at-verify")
        << QStringLiteral("it reported ID 10, rs485-32, 19200,e,8,1") << all << true
        << WorkerEnd::None;

    for (int i = 0; i < ProvisionStepCount; ++i) {
        const ProvisionStep at = ProvisionStep(i);
        const QString name = StepName(at);
        // The settings of the steps before this one went out.
        const QStringList before = all.mid(0, qMax(0, i - 1));
        const QStringList through = at == ProvisionStep::Verify ? all : before;
        QTest::addRow("swap at %s", qPrintable(name))
            << At(Fault::Swap, at) << QStringLiteral("failed-at-") + name
            << QStringLiteral("a reader with serial CD999999 answered instead") << through << true
            << WorkerEnd::Swapped;
        QTest::addRow("lost at %s", qPrintable(name))
            << At(Fault::Silent, at) << QStringLiteral("lost-at-") + name
            << QStringLiteral("it stopped answering") << through << true << WorkerEnd::None;
        if (at != ProvisionStep::Read) {
            QTest::addRow("Ctrl-C at %s", qPrintable(name))
                << At(Fault::Stop, at) << QStringLiteral("failed-at-") + name
                << QStringLiteral("interrupted") << through << true << WorkerEnd::None;
            QTest::addRow("lost and log failing at %s", qPrintable(name))
                << At(Fault::SilentAndLogFails, at) << QStringLiteral("lost-at-") + name
                << QStringLiteral("it stopped answering") << through << false << WorkerEnd::None;
        }
    }
    QTest::newRow("log failing after the verify")
        << At(Fault::LogFails, ProvisionStep::Verify) << done << QString() << all << false
        << WorkerEnd::None;
}

void TestProvisionMachine::conversation()
{
    QFETCH(Script, script);
    QFETCH(QString, result);
    QFETCH(QString, note);
    QFETCH(QStringList, sent);
    QFETCH(bool, logged);
    QFETCH(WorkerEnd, end);

    IdBook book({reader::ReaderId::ofValue(PoolId)}, {}, {});
    ProvisionMachine machine(book, Options());
    const Played p = Play(machine, book, script);
    const ProvisionAction& f = p.finished;
    QCOMPARE(p.sent, sent);
    QCOMPARE(f.record.result.text(), result);
    QCOMPARE(f.record.note, note);
    QCOMPARE(f.logged, logged);
    QCOMPARE(f.end, end);
    QCOMPARE(f.succeeded, result == QLatin1String("done"));
    QCOMPARE(f.unplug, logged && end == WorkerEnd::None);
    // The record holds what was sent, and nothing else.
    ProvisionSettings expected;
    if (sent.contains(QStringLiteral("mode"))) expected.mode = Rs485_32;
    if (sent.contains(QStringLiteral("id"))) expected.id = PoolId;
    if (sent.contains(QStringLiteral("line"))) expected.lineIndex = Line9600;
    QCOMPARE(SentSettings(f.record.set), SentSettings(expected));
    // A line written ahead before any setting, then the outcome, when the log
    // works; a reader that ended at the read had no setting coming.
    const bool ahead = !result.endsWith(QLatin1String("-at-read"));
    QCOMPARE(p.written.size(), (ahead ? 1 : 0) + (logged ? 1 : 0));
    if (ahead) {
        QCOMPARE(p.written.first().result.text(), QStringLiteral("setting"));
        QCOMPARE(SentSettings(p.written.first().set),
                 SentSettings(ProvisionSettings{PoolId, Rs485_32, Line9600}));
    }
    // Counted and its ID shown as given, whether the log took it or not.
    const WorkerTally& t = machine.tally();
    QCOMPARE(t.done + t.failed, 1);
    using Ids = QList<reader::ReaderId>;
    QCOMPARE(t.idsGiven,
             sent.contains(QStringLiteral("id")) ? Ids{reader::ReaderId::ofValue(PoolId)} : Ids{});
    if (result == QLatin1String("done")) QCOMPARE(SentSettings(p.reader), SentSettings(expected));
}

void TestProvisionMachine::logFailsAhead()
{
    // The line before the settings cannot be written: nothing is sent.
    IdBook book({reader::ReaderId::ofValue(PoolId)}, {}, {});
    ProvisionMachine machine(book, Options());
    const Played p = Play(machine, book, At(Fault::LogFails, ProvisionStep::Read));
    QVERIFY(p.sent.isEmpty());
    QVERIFY(p.written.isEmpty());
    QVERIFY(!p.finished.logged);
    QVERIFY(!p.finished.unplug);
    QCOMPARE(SentSettings(p.reader), SentSettings({FoundId, Wiegand26, Line19200}));
    QCOMPARE(machine.tally().done + machine.tally().failed + machine.tally().skipped, 0);
}

void TestProvisionMachine::idsUsedUp()
{
    IdBook book({reader::ReaderId::ofValue(PoolId)}, {}, {});
    ProvisionMachine machine(book, Options(true));
    // The pool's last ID: done, and the port has nothing more to do.
    const Played first = Play(machine, book, Script{});
    QCOMPARE(first.finished.record.result.text(), QStringLiteral("done"));
    QCOMPARE(first.finished.end, WorkerEnd::IdsUsedUp);
    QCOMPARE(WorkerEndText(first.finished.end, first.finished.endDetail, Language::English),
             QStringLiteral("COM3: no ID left of 10: this port is done"));
    // Another reader: none left, it is skipped and left as it was.
    const Played second = Play(machine, book, Script{}, "EF000001");
    QCOMPARE(second.finished.record.result.text(), QStringLiteral("skipped"));
    QCOMPARE(second.finished.record.note, QStringLiteral("no ID left of 10"));
    QCOMPARE(second.finished.end, WorkerEnd::IdsUsedUp);
    QVERIFY(second.sent.isEmpty());
    QCOMPARE(machine.tally().idsGiven, QList<reader::ReaderId>{reader::ReaderId::ofValue(PoolId)});
    QCOMPARE(machine.tally().skipped, 1);
}

void TestProvisionMachine::knownReaderKeepsItsId()
{
    // The log gave this serial ID 10 (written ahead, no outcome); the pool
    // is used up by it, and still the reader is handled with its own ID.
    ProvisionRecord ahead;
    ahead.serial = Serial;
    ahead.set = ProvisionSettings{PoolId, Rs485_32, Line9600};
    ahead.result = {ProvisionResult::Kind::Setting, ProvisionStep::Read};
    IdBook book({reader::ReaderId::ofValue(PoolId)}, {}, {ahead});
    ProvisionMachine machine(book, Options(true));
    const Played p = Play(machine, book, Script{});
    QCOMPARE(p.finished.record.result.text(), QStringLiteral("done"));
    QCOMPARE(p.finished.record.set.id, PoolId);
    // It had its ID before it came: the port goes on, the next may be known too.
    QCOMPARE(p.finished.end, WorkerEnd::None);
    QVERIFY(p.finished.unplug);
}

void TestProvisionMachine::comesBackHoldingItsSettings_data()
{
    QTest::addColumn<QStringList>("earlier"); // the log's results for the serial, in order
    QTest::addColumn<QString>("result");
    QTest::newRow("never seen") << QStringList() << "done";
    QTest::newRow("done before") << QStringList{"done"} << "already-done";
    QTest::newRow("already done before") << QStringList{"already-done"} << "already-done";
    // Being changed again after it was done: no longer as that line left it,
    // whatever it holds now.
    QTest::newRow("done, then written ahead") << QStringList{"done", "setting"} << "done";
    QTest::newRow("done, written ahead, failed")
        << QStringList{"done", "setting", "failed-at-id"} << "done";
}

// A reader that comes holding what the run would give it: already done only
// when the log's last word on it left it so.
void TestProvisionMachine::comesBackHoldingItsSettings()
{
    QFETCH(QStringList, earlier);
    QFETCH(QString, result);
    const ProvisionSettings target{PoolId, Rs485_32, Line9600};
    QList<ProvisionRecord> log;
    for (const QString& word : earlier) {
        ProvisionRecord r;
        r.serial = Serial;
        r.found = ProvisionSettings{FoundId, Wiegand26, Line19200};
        r.set = target;
        r.result = ProvisionResult::fromText(word).value_or(ProvisionResult());
        QCOMPARE(r.result.text(), word);
        log << r;
    }
    IdBook book({reader::ReaderId::ofValue(PoolId)}, {}, log);
    ProvisionMachine machine(book, Options());
    Script script;
    script.holds = target;
    const Played p = Play(machine, book, script);
    QCOMPARE(p.finished.record.result.text(), result);
    QVERIFY(p.sent.isEmpty());
    QVERIFY(p.finished.succeeded);
}

void TestProvisionMachine::serialUnusable_data()
{
    QTest::addColumn<QByteArray>("serial");
    QTest::newRow("a blank") << QByteArray("AB 12345");
    QTest::newRow("a dash") << QByteArray("AB-12345");
    QTest::newRow("short") << QByteArray("AB12345");
}

void TestProvisionMachine::serialUnusable()
{
    QFETCH(QByteArray, serial);
    IdBook book({reader::ReaderId::ofValue(PoolId)}, {}, {});
    ProvisionMachine machine(book, Options());
    const Played p = Play(machine, book, Script{}, serial);
    QCOMPARE(p.finished.record.result.text(), QStringLiteral("skipped"));
    QVERIFY(p.sent.isEmpty());
    QCOMPARE(p.written.size(), 1);
    QCOMPARE(SentSettings(p.reader), SentSettings({FoundId, Wiegand26, Line19200}));
    QVERIFY(book.idsGivenThisRun().isEmpty());
}

QTEST_GUILESS_MAIN(TestProvisionMachine)
#include "tst_provision_machine.moc"
