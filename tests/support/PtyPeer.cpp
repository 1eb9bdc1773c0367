#include "PtyPeer.h"

#include "Frame.h"

#include <QDir>

#include <chrono>

namespace
{
constexpr int PollSliceMs = 5;
// How long respond() waits for the command frame before it gives up.
constexpr auto FrameWaitLimit = std::chrono::seconds(5);
} // namespace

PtyPeer::PtyPeer() = default;

PtyPeer::~PtyPeer()
{
    stop();
    closeMaster();
}

QString PtyPeer::linkAs(int commNo)
{
    if (!configHome) configHome = std::make_unique<ScopedConfigHome>();
    const QString ports = configHome->makePortsDir();
    pty.linkInto(ports, commNo);
    return ports;
}

void PtyPeer::linkInto(const QString& portsDir, int commNo)
{
    pty.linkInto(portsDir, commNo);
}

void PtyPeer::respond(const QList<Step>& steps)
{
    stop();
    stopping = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        got.clear();
    }
    worker = std::thread(&PtyPeer::play, this, steps);
}

void PtyPeer::answerEach(QHash<QByteArray, QByteArray> payloads)
{
    stop();
    stopping = false;
    pty.makeRaw(true);
    worker = std::thread(&PtyPeer::answer, this, std::move(payloads));
}

void PtyPeer::stop()
{
    stopping = true;
    if (worker.joinable()) worker.join();
}

QByteArray PtyPeer::received()
{
    std::lock_guard<std::mutex> guard(lock);
    return got;
}

QList<QByteArray> PtyPeer::commands() const
{
    std::lock_guard<std::mutex> guard(lock);
    return texts;
}

void PtyPeer::writeNow(const QByteArray& bytes)
{
    pty.writeAll(bytes);
}

QByteArray PtyPeer::readFor(int ms)
{
    return pty.readFor(ms);
}

void PtyPeer::closeMaster()
{
    stop();
    pty.closeMaster();
}

void PtyPeer::play(QList<Step> steps)
{
    using Clock = std::chrono::steady_clock;
    // Wait for the command frame's CR.
    const auto giveUp = Clock::now() + FrameWaitLimit;
    bool ended = false;
    while (!ended && !stopping && Clock::now() < giveUp) {
        const QByteArray bytes = pty.readSome(PollSliceMs);
        if (bytes.isEmpty()) continue;
        std::lock_guard<std::mutex> guard(lock);
        got.append(bytes);
        ended = got.contains(char(FrameEnd));
    }
    if (!ended) return;

    const auto t0 = Clock::now();
    auto since = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    };
    for (const Step& step : steps) {
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(step.atMs));
        if (stopping) return;
        if (!pty.writeAll(step.bytes, &stopping)) return;
        if (step.floodUntilMs != 0) {
            while (!stopping && (step.floodUntilMs < 0 || since() < step.floodUntilMs)) {
                if (!pty.writeAll(step.bytes, &stopping)) return;
            }
        }
    }
}

void PtyPeer::answer(QHash<QByteArray, QByteArray> payloads)
{
    CommandFrameSplitter splitter;
    while (!stopping) {
        const QByteArray bytes = pty.readSome(PollSliceMs);
        for (const CommandFrameSplitter::Piece& piece : splitter.feed(bytes)) {
            if (!piece.isFrame) continue;
            const QByteArray text = ParseCommandFrame(piece.bytes).text;
            {
                std::lock_guard<std::mutex> guard(lock);
                texts.append(text);
            }
            const auto it = payloads.constFind(text);
            if (it != payloads.constEnd()) pty.writeAll(BuildReplyFrame(it.value()), &stopping);
        }
    }
}
