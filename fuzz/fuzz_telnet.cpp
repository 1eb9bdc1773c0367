// libFuzzer target: what a serial server sends, as the telnet decoder and the
// option negotiator of an rfc2217:// port take it.
//
// The input's first byte chooses the decoder's binary mode and whether the
// session asks for COM-PORT; the second seeds the sizes of the chunks the
// rest arrives in, as TCP may cut it anywhere. Each invariant that breaks
// aborts:
//   - the chunks change nothing: data and events are those of one feed;
//   - no more data bytes come out than went in, and a subnegotiation keeps
//     at most MaxSubnegotiationBytes;
//   - the data, escaped as it travels, decodes back to itself with no event;
//     a subnegotiation written out decodes back to its option and body;
//   - the negotiator answers each option with a single WILL/WONT/DO/DONT of
//     that option, and at most MaxAnswersPerOption times, whatever comes.
#include "FuzzSupport.h"
#include "Rfc2217.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

using telnet::Event;

constexpr size_t HeaderBytes = 2;
constexpr uint8_t BinaryFlag = 0x01;
constexpr uint8_t ComPortFlag = 0x02;
// Chunks of 1 to MaxChunk bytes; the step of a small linear congruential
// generator picks each size (only the sequence matters, not its quality).
constexpr uint32_t MaxChunk = 17;
constexpr uint32_t LcgMultiplier = 1103515245u;
constexpr uint32_t LcgIncrement = 12345u;
constexpr int OptionCount = 256;
constexpr int NegotiationBytes = 3;

struct Decoded {
    QByteArray data;
    QList<Event> events;
};

Decoded DecodeWhole(const QByteArray& stream, bool binary)
{
    telnet::Decoder d;
    d.setBinary(binary);
    Decoded out;
    d.feed(stream, out.data, out.events);
    return out;
}

Decoded DecodeInChunks(const QByteArray& stream, bool binary, uint32_t seed)
{
    telnet::Decoder d;
    d.setBinary(binary);
    Decoded out;
    uint32_t state = seed;
    for (qsizetype at = 0; at < stream.size();) {
        state = state * LcgMultiplier + LcgIncrement;
        const qsizetype n = std::min<qsizetype>(1 + (state >> 16) % MaxChunk, stream.size() - at);
        d.feed(stream.constData() + at, int(n), out.data, out.events);
        at += n;
    }
    return out;
}

bool IsVerb(uint8_t b)
{
    return b == telnet::Will || b == telnet::Wont || b == telnet::Do || b == telnet::Dont;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < HeaderBytes) return 0;
    const bool binary = input[0] & BinaryFlag;
    const bool comPort = input[0] & ComPortFlag;
    const QByteArray stream(reinterpret_cast<const char*>(input + HeaderBytes),
                            qsizetype(size - HeaderBytes));

    const Decoded whole = DecodeWhole(stream, binary);
    const Decoded chunked = DecodeInChunks(stream, binary, input[1]);
    Require(chunked.data == whole.data);
    Require(chunked.events == whole.events);
    Require(whole.data.size() <= stream.size());
    for (const Event& e : whole.events) {
        Require(e.body.size() <= telnet::MaxSubnegotiationBytes);
        if (e.kind != Event::Subnegotiation) Require(e.body.isEmpty());
        if (e.kind == Event::Negotiation) Require(IsVerb(e.code));
    }

    // What goes the other way: the data escaped decodes back to itself.
    const Decoded again = DecodeWhole(telnet::EscapeData(whole.data, binary), binary);
    Require(again.data == whole.data);
    Require(again.events.isEmpty());
    // A subnegotiation with the stream as its body: the same option and body,
    // or dropped whole when the body is too long.
    // Option 255 is left out: OptionSubnegotiation() doubles it like a body byte,
    // where a server's option byte is read as it is; the tool only ever
    // sends COM-PORT's.
    const uint8_t option = input[1] == telnet::Iac ? telnet::OptComPort : input[1];
    const Decoded sb = DecodeWhole(telnet::OptionSubnegotiation(option, stream), binary);
    Require(sb.data.isEmpty() && sb.events.size() == 1);
    if (stream.size() <= telnet::MaxSubnegotiationBytes) {
        Require(sb.events[0].kind == Event::Subnegotiation);
        Require(sb.events[0].option == option && sb.events[0].body == stream);
    } else {
        Require(sb.events[0].kind == Event::Dropped);
    }

    // The negotiation the server's events drive.
    telnet::Negotiator n;
    const QByteArray offers = n.start(comPort);
    Require(offers.size() % NegotiationBytes == 0);
    int answered[OptionCount] = {};
    for (const Event& e : whole.events) {
        if (e.kind == Event::Subnegotiation && e.option == telnet::OptComPort) {
            telnet::ComPortAnswers answers;
            if (telnet::TakeComPortAnswer(e.body, answers)) {
                const uint8_t code = uint8_t(e.body.at(0));
                Require(code >= telnet::ServerCodeOffset + telnet::CpSetBaudRate &&
                        code <= telnet::ServerCodeOffset + telnet::CpSetControl);
            }
        }
        if (e.kind != Event::Negotiation) continue;
        const QByteArray reply = n.answer(e.code, e.option);
        if (reply.isEmpty()) continue;
        Require(reply.size() == NegotiationBytes);
        Require(uint8_t(reply[0]) == telnet::Iac && IsVerb(uint8_t(reply[1])));
        Require(uint8_t(reply[2]) == e.option);
        Require(++answered[e.option] <= telnet::Negotiator::MaxAnswersPerOption);
    }
    // COM-PORT is ours to offer only in an RFC 2217 session.
    if (!comPort) Require(!n.comPortAgreed());
    return 0;
}
