#include "SimFaults.h"

#include "CommandSet.h"
#include "Frame.h"

#include <QRegularExpression>

#include <algorithm>
#include <cctype>

namespace
{

const SimFaultInfo Faults[] = {
    {SimFaultKind::NoAnswer, "no-answer", 0, "the reply is not sent"},
    {SimFaultKind::BadChecksum, "bad-checksum", 0, "the reply carries a wrong checksum"},
    {SimFaultKind::LowerChecksum, "lower-checksum", 0,
     "the checksum digits are sent in lower case"},
    {SimFaultKind::ShortReply, "short-reply", 1,
     "ARG payload characters fewer (A00B: 15 bytes, A00F with a card: 16)"},
    {SimFaultKind::LongReply, "long-reply", 1,
     "ARG payload characters more (A00B: 17 bytes, A00F with a card: 18)"},
    {SimFaultKind::LateReply, "late-reply", 150, "the reply goes out ARG ms late"},
    {SimFaultKind::LeadingNoise, "leading-noise", 3, "ARG bytes 0xFF go out before the LF"},
    {SimFaultKind::EndlessStream, "endless-stream", 10000,
     "instead of the reply, bytes without pause and never a CR, until the tool closes the port "
     "or stops reading, or ARG ms have passed"},
    {SimFaultKind::ZeroByte, "zero-byte", 2,
     "a zero byte at position ARG of the reply (LF = 1), checksum over it"},
    {SimFaultKind::SplitReply, "split-reply", 30,
     "the reply goes out in 3 pieces with ARG ms between them"},
    {SimFaultKind::Unplug, "unplug", 0,
     "answers ARG frames, then the port goes away at the next one"},
    {SimFaultKind::SilentAfterId, "silent-after-id", 0,
     "takes and confirms a new ID, then answers nothing more (ARG unused)"},
    {SimFaultKind::SilentAfterLine, "silent-after-line", 0,
     "takes and confirms a new line setting, then answers nothing more, as a reader pulled "
     "while it is being checked; with ARG above 0, only the next ARG frames go unanswered, as "
     "a reader slow to come back at its new line"},
    {SimFaultKind::Echo, "echo", 0,
     "each received frame goes back on the line before the answer, as an RS485 transceiver "
     "that hears its own sending (ARG unused)"},
    {SimFaultKind::PartialEcho, "partial-echo", 3,
     "as echo, but only the frame's first ARG bytes come back"},
    {SimFaultKind::SlowEcho, "slow-echo", 2400,
     "as echo, each byte paced as on a line at ARG baud"},
    {SimFaultKind::PlainAck, "plain-ack", 0,
     "acknowledges a setting command with a frame of its own, payload \"OK\", instead of "
     "one that repeats the command's letter and its ID (ARG unused)"},
    {SimFaultKind::KeepsSetting, "keeps-setting", 0,
     "acknowledges a setting command as usual but keeps the value it had (ARG unused)"},
};

const SimFaultInfo& InfoOf(SimFaultKind kind)
{
    for (const SimFaultInfo& f : Faults) {
        if (f.kind == kind) return f;
    }
    return Faults[0];
}

// Reply position p (the LF being 1) is payload index p - 2.
constexpr int PayloadIndexOfPosition = 2;
// Split replies go out in three pieces.
constexpr int SplitPieces = 3;

} // namespace

const SimFaultInfo* FindSimFault(const QString& name)
{
    for (const SimFaultInfo& f : Faults) {
        if (name == QLatin1String(f.name)) return &f;
    }
    return nullptr;
}

QStringList SimFaultNames()
{
    QStringList names;
    for (const SimFaultInfo& f : Faults)
        names.append(QLatin1String(f.name));
    return names;
}

QString SimFaultHelp()
{
    QString help;
    for (const SimFaultInfo& f : Faults) {
        help +=
            QStringLiteral("  %1 %2\n")
                .arg(QLatin1String(f.name), -16)
                .arg(QString::fromLatin1(f.help).replace(
                    QLatin1String("ARG"), QStringLiteral("ARG (default %1)").arg(f.defaultArg)));
    }
    return help;
}

bool ParseSimFault(const QString& text, SimFault* fault, QString* error)
{
    static const QRegularExpression re(QStringLiteral(
        "^([a-z-]+)(?::([0-9]{1,7}))?(?:@([\\x21-\\x29\\x2B-\\x7E]+))?(?:\\*([0-9]{1,7}))?$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) {
        if (error)
            *error = QStringLiteral("bad fault \"%1\" (NAME[:ARG][@COMMAND][*TIMES])").arg(text);
        return false;
    }
    if (!FindSimFault(m.captured(1))) {
        if (error) *error = QStringLiteral("unknown fault \"%1\"").arg(m.captured(1));
        return false;
    }
    SimFault f;
    f.name = m.captured(1);
    f.arg = m.captured(2).isEmpty() ? -1 : m.captured(2).toInt();
    f.onlyCommand = m.captured(3).toLatin1();
    f.times = m.captured(4).isEmpty() ? -1 : m.captured(4).toInt();
    *fault = f;
    return true;
}

ActiveSimFault::ActiveSimFault(const SimFault& f) : fault(f)
{
    if (const SimFaultInfo* info = FindSimFault(f.name)) {
        kind = info->kind;
        known = true;
    }
}

int ActiveSimFault::arg() const
{
    return fault.arg >= 0 ? fault.arg : InfoOf(kind).defaultArg;
}

bool UnplugDue(std::vector<ActiveSimFault>& faults, const QByteArray& text)
{
    bool due = false;
    for (ActiveSimFault& af : faults) {
        if (af.kind != SimFaultKind::Unplug || !af.appliesTo(text)) continue;
        if (af.seen >= std::max(af.fault.arg, 0)) due = true;
        ++af.seen;
    }
    return due;
}

int SilenceDue(const std::vector<ActiveSimFault>& faults, const QByteArray& text, bool lineChanged)
{
    for (const ActiveSimFault& af : faults) {
        if (!af.appliesTo(text)) continue;
        if (af.kind == SimFaultKind::SilentAfterId && text.startsWith(CmdSetReaderIdHead))
            return SilentForGood;
        if (af.kind == SimFaultKind::SilentAfterLine && lineChanged)
            return af.arg() > 0 ? af.arg() : SilentForGood;
    }
    return 0;
}

namespace
{

// The acknowledgement of a plain-ack reader: a valid frame with nothing of
// the command in it.
const QByteArray PlainAckPayload = QByteArrayLiteral("OK");

bool IsEcho(SimFaultKind kind)
{
    return kind == SimFaultKind::Echo || kind == SimFaultKind::PartialEcho ||
           kind == SimFaultKind::SlowEcho;
}

// Faults that act on the reader, its port or its line rather than on a
// reply's shape.
bool ShapesReplies(SimFaultKind kind)
{
    return kind != SimFaultKind::Unplug && kind != SimFaultKind::SilentAfterId &&
           kind != SimFaultKind::SilentAfterLine && kind != SimFaultKind::KeepsSetting &&
           !IsEcho(kind);
}

// Start, 8 data bits, parity, stop: the most a character of the reader's
// line settings takes.
constexpr int EchoBitsPerChar = 11;
constexpr int MsPerSecond = 1000;

} // namespace

SimEcho EchoOf(std::vector<ActiveSimFault>& faults, const QByteArray& text, const QByteArray& frame)
{
    SimEcho echo;
    for (ActiveSimFault& af : faults) {
        if (!IsEcho(af.kind) || af.fault.times == 0 || !af.appliesTo(text)) continue;
        if (af.fault.times > 0) --af.fault.times;
        echo.bytes = frame;
        if (af.kind == SimFaultKind::PartialEcho) echo.bytes = frame.left(std::max(af.arg(), 0));
        if (af.kind == SimFaultKind::SlowEcho && af.arg() > 0)
            echo.charMs = (EchoBitsPerChar * MsPerSecond + af.arg() - 1) / af.arg();
    }
    return echo;
}

bool SettingIgnored(const std::vector<ActiveSimFault>& faults, const QByteArray& text)
{
    if (!IsSettingCommand(text)) return false;
    for (const ActiveSimFault& af : faults) {
        if (af.kind == SimFaultKind::KeepsSetting && af.appliesTo(text)) return true;
    }
    return false;
}

namespace
{

} // namespace

ShapedReply ShapeReply(std::vector<ActiveSimFault>& faults, const QByteArray& text,
                       QByteArray payload)
{
    std::vector<const ActiveSimFault*> on;
    for (ActiveSimFault& af : faults) {
        if (!ShapesReplies(af.kind) || af.fault.times == 0 || !af.appliesTo(text)) continue;
        if (af.fault.times > 0) --af.fault.times;
        on.push_back(&af);
    }
    auto find = [&](SimFaultKind kind) -> const ActiveSimFault* {
        for (const ActiveSimFault* f : on) {
            if (f->kind == kind) return f;
        }
        return nullptr;
    };

    ShapedReply shaped;
    if (find(SimFaultKind::NoAnswer)) return shaped;
    if (const ActiveSimFault* f = find(SimFaultKind::EndlessStream)) {
        shaped.endless = true;
        shaped.streamLimitMs = f->arg();
        return shaped;
    }
    if (find(SimFaultKind::PlainAck) && IsSettingCommand(text)) payload = PlainAckPayload;
    if (const ActiveSimFault* f = find(SimFaultKind::ShortReply))
        payload.chop(std::min<qsizetype>(f->arg(), payload.size()));
    if (const ActiveSimFault* f = find(SimFaultKind::LongReply))
        payload += QByteArray(f->arg(), '0');
    if (const ActiveSimFault* f = find(SimFaultKind::ZeroByte)) {
        const qsizetype at = f->arg() - PayloadIndexOfPosition;
        if (!payload.isEmpty()) payload[std::clamp<qsizetype>(at, 0, payload.size() - 1)] = '\0';
    }

    QByteArray reply = BuildReplyFrame(payload);
    const qsizetype sum = reply.size() - 3; // the first checksum digit
    if (find(SimFaultKind::LowerChecksum)) {
        // Lower case shows only when the checksum has a letter in it; the first
        // payload character, which the tool does not look at, is chosen so.
        auto hasLetter = [&] { return reply[sum] > '9' || reply[sum + 1] > '9'; };
        for (char c = 'B'; !hasLetter() && !payload.isEmpty() && c <= 'Z'; ++c) {
            payload[0] = c;
            reply = BuildReplyFrame(payload);
        }
        reply[sum] = static_cast<char>(std::tolower(static_cast<unsigned char>(reply[sum])));
        reply[sum + 1] =
            static_cast<char>(std::tolower(static_cast<unsigned char>(reply[sum + 1])));
    }
    if (find(SimFaultKind::BadChecksum)) {
        const QByteArray good = reply.mid(sum, 2);
        const QByteArray bad = ByteToHex(static_cast<uint8_t>(good.toInt(nullptr, 16) ^ 0x01));
        reply[sum] = bad[0];
        reply[sum + 1] = bad[1];
    }
    if (const ActiveSimFault* f = find(SimFaultKind::LeadingNoise))
        reply.prepend(QByteArray(f->arg(), '\xFF'));

    const ActiveSimFault* lateFault = find(SimFaultKind::LateReply);
    const int late = lateFault ? lateFault->arg() : 0;
    if (const ActiveSimFault* f = find(SimFaultKind::SplitReply)) {
        const qsizetype n = reply.size();
        const qsizetype a = std::max<qsizetype>(1, n / SplitPieces);
        const qsizetype b = std::max(a + 1, 2 * n / SplitPieces);
        shaped.pieces.push_back({late, reply.left(a)});
        if (b < n) {
            shaped.pieces.push_back({f->arg(), reply.mid(a, b - a)});
            shaped.pieces.push_back({f->arg(), reply.mid(b)});
        } else {
            shaped.pieces.push_back({f->arg(), reply.mid(a)});
        }
        return shaped;
    }
    shaped.pieces.push_back({late, reply});
    return shaped;
}
