#include "SimDevice.h"

#include "CommandSet.h"

#include <algorithm>

namespace
{

// Cards waiting beyond this are not queued: a tool that stops polling must not
// make the reader grow without end.
constexpr int MaxCardsWaiting = 256;
constexpr int CardNumberDigits = 8;

// The parity letter of a line setting ("9600,e,8,1": e).
char LineParity(int line)
{
    const QByteArray entry(BaudRateList[line]);
    return entry.at(entry.indexOf(',') + 1);
}

} // namespace

SimDevice::SimDevice(const SimOptions& o) : cardEveryMs(o.cardEveryMs), idleMs(o.unplugAfterIdleMs)
{
    current.line = o.line;
    current.id = o.id;
    current.serial = o.serial;
    current.version = o.version;
    current.mode = o.mode;
    for (const SimFault& f : o.faults)
        active.emplace_back(f);
    for (const QByteArray& c : o.cards)
        current.cards.push_back(c.toUpper());
}

SimReaderState SimDevice::state() const
{
    std::lock_guard lock(m);
    return current;
}

void SimDevice::update(const std::function<void(SimReaderState&)>& change)
{
    std::lock_guard lock(m);
    change(current);
}

void SimDevice::addFault(const SimFault& fault)
{
    std::lock_guard lock(m);
    active.emplace_back(fault);
}

void SimDevice::clearFaults()
{
    std::lock_guard lock(m);
    active.clear();
}

QList<SimFault> SimDevice::faults() const
{
    std::lock_guard lock(m);
    QList<SimFault> list;
    for (const ActiveSimFault& af : active)
        list.append(af.fault);
    return list;
}

void SimDevice::presentCard(const QByteArray& hex8)
{
    std::lock_guard lock(m);
    if (static_cast<int>(current.cards.size()) < MaxCardsWaiting)
        current.cards.push_back(hex8.toUpper());
}

int SimDevice::cardsWaiting() const
{
    std::lock_guard lock(m);
    return static_cast<int>(current.cards.size());
}

SimVerdict SimDevice::judge(const SimReceived& frame)
{
    using Kind = SimVerdict::Kind;
    std::lock_guard lock(m);
    rxLog.append(frame);
    changed.notify_all();

    SimVerdict v;
    v.echo = EchoOf(active, frame.text, frame.frame);
    if (!frame.checksumOk) {
        v.kind = Kind::BadChecksum;
        return v;
    }
    if (mutedFrames != 0) {
        if (mutedFrames > 0) --mutedFrames;
        v.kind = Kind::Mute;
        return v;
    }
    if (UnplugDue(active, frame.text)) {
        v.kind = Kind::Unplug;
        return v;
    }
    v.readerBaud = LineSettingBaud(current.line);
    if (frame.baud != v.readerBaud) {
        v.kind = Kind::WrongSpeed;
        return v;
    }
    // A character with the wrong parity bit, or with a parity bit where none
    // belongs or none where one does, reaches a real reader garbled.
    v.readerParity = LineParity(current.line);
    if (frame.parity != 0 && frame.parity != v.readerParity) {
        v.kind = Kind::WrongParity;
        return v;
    }
    SimAnswer answer = AnswerCommand(current, frame.text);
    if (!answer.answered) {
        v.kind = Kind::Silent;
        return v;
    }
    if (SettingIgnored(active, frame.text)) {
        answer.next = current;
        answer.lineChanged = false;
    }
    // A pty has no speed of its own, so the new line setting changes nothing
    // for this reply; it holds from the next frame on.
    if (answer.lineChanged) v.newLine = answer.next.line;
    mutedFrames = SilenceDue(active, frame.text, answer.lineChanged);
    current = std::move(answer.next);
    v.kind = Kind::Reply;
    v.reply = ShapeReply(active, frame.text, answer.payload);
    return v;
}

void SimDevice::recordReply(const QByteArray& bytes)
{
    std::lock_guard lock(m);
    txLog.append(bytes);
    changed.notify_all();
}

QList<SimReceived> SimDevice::received() const
{
    std::lock_guard lock(m);
    return rxLog;
}

QList<QByteArray> SimDevice::sentReplies() const
{
    std::lock_guard lock(m);
    return txLog;
}

void SimDevice::clearLog()
{
    std::lock_guard lock(m);
    rxLog.clear();
    txLog.clear();
}

bool SimDevice::waitForReceived(int count, int timeoutMs) const
{
    std::unique_lock lock(m);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return rxLog.size() >= count; });
}

void SimDevice::startCardFeed(Clock::time_point start)
{
    std::lock_guard lock(m);
    nextCard = start + std::chrono::milliseconds(cardEveryMs);
}

bool SimDevice::nextCardDue(Clock::time_point* when) const
{
    if (cardEveryMs <= 0) return false;
    std::lock_guard lock(m);
    *when = nextCard;
    return true;
}

void SimDevice::feedCards(Clock::time_point now)
{
    if (cardEveryMs <= 0) return;
    std::lock_guard lock(m);
    if (now < nextCard) return;
    nextCard = now + std::chrono::milliseconds(cardEveryMs);
    const QByteArray card =
        QByteArray::number(++cardCounter, 16).toUpper().rightJustified(CardNumberDigits, '0');
    // A periodic card is taken away when the next one comes: while no one
    // polls, they do not pile up to be reported in a burst later.
    std::deque<QByteArray>& cards = current.cards;
    if (!cards.empty() && cards.back() == lastPeriodicCard)
        cards.back() = card;
    else if (static_cast<int>(cards.size()) < MaxCardsWaiting)
        cards.push_back(card);
    lastPeriodicCard = card;
}
