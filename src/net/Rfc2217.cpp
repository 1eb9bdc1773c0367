/*
 * Escapes data for Telnet, builds COM-PORT requests, takes the incoming stream apart and decides
 * the answers to option offers. Decoder::feed splits raw chunks into data bytes and events; the
 * caller passes negotiation events to Negotiator::answer and sends back the bytes it returns, and
 * passes COM-PORT subnegotiations to TakeComPortAnswer. ComPortAnswers gathers those values until
 * confirm() finds them equal to the line that LineRequests asked for. Nothing here touches a
 * socket. Decoder and Negotiator keep state between calls, so each connection needs fresh ones.
 */
#include "Rfc2217.h"

namespace telnet
{

namespace
{

constexpr uint8_t Cr = 0x0D;
constexpr uint8_t Nul = 0x00;
// The SET-BAUDRATE value: four bytes, most significant first.
constexpr int BaudBytes = 4;

bool IsVerb(uint8_t b)
{
    return b == Will || b == Wont || b == Do || b == Dont;
}

void AppendEscaped(QByteArray& out, uint8_t b)
{
    out.append(char(b));
    if (b == Iac) out.append(char(Iac));
}

} // namespace

// A 0xFF byte is doubled so that it is not read as IAC, and outside binary mode a CR gets a NUL
// after it: FF 0D becomes FF FF 0D 00, or FF FF 0D in binary.
QByteArray EscapeData(const QByteArray& data, bool binary)
{
    QByteArray out;
    out.reserve(data.size() + data.size() / 8 + 2);
    for (const char c : data) {
        const uint8_t b = static_cast<uint8_t>(c);
        AppendEscaped(out, b);
        if (!binary && b == Cr) out.append(char(Nul));
    }
    return out;
}

QByteArray OptionNegotiation(uint8_t verb, uint8_t option)
{
    QByteArray out;
    out.append(char(Iac)).append(char(verb)).append(char(option));
    return out;
}

QByteArray OptionSubnegotiation(uint8_t option, const QByteArray& body)
{
    QByteArray out;
    out.append(char(Iac)).append(char(Sb));
    // Option and body are escaped but the frame's own IAC bytes are not. Unescaped, a 0xFF in a
    // value, as in the rate 65280 (00 00 FF 00), would look like the start of a command.
    AppendEscaped(out, option);
    for (const char c : body) AppendEscaped(out, static_cast<uint8_t>(c));
    out.append(char(Iac)).append(char(Se));
    return out;
}

uint8_t ParityCode(char parity)
{
    switch (parity) {
    case 'n':
        return ParityNone;
    case 'o':
        return ParityOdd;
    case 'e':
        return ParityEven;
    case 'm':
        return ParityMark;
    case 's':
        return ParitySpace;
    default:
        return 0;
    }
}

char ParityOfCode(uint8_t code)
{
    switch (code) {
    case ParityNone:
        return 'n';
    case ParityOdd:
        return 'o';
    case ParityEven:
        return 'e';
    case ParityMark:
        return 'm';
    case ParitySpace:
        return 's';
    default:
        return 0;
    }
}

uint8_t StopSizeCode(int stopBitsTenths)
{
    switch (stopBitsTenths) {
    case 15:
        return StopOneAndHalf;
    case 20:
        return StopTwo;
    default:
        return StopOne;
    }
}

QByteArray LineRequests(const LineSettings& line)
{
    const uint32_t rate = static_cast<uint32_t>(line.baud);
    QByteArray baud;
    // Most significant byte first: 19200 is 0x4B00 and goes out as 00 00 4B 00.
    for (int i = BaudBytes - 1; i >= 0; --i)
        baud.append(char((rate >> (8 * i)) & 0xFF));
    QByteArray out;
    out += OptionSubnegotiation(OptComPort, char(CpSetBaudRate) + baud);
    out +=
        OptionSubnegotiation(OptComPort, QByteArray(1, char(CpSetDataSize)) + char(line.dataBits));
    out += OptionSubnegotiation(OptComPort,
                                QByteArray(1, char(CpSetParity)) + char(ParityCode(line.parity)));
    out += OptionSubnegotiation(OptComPort, QByteArray(1, char(CpSetStopSize)) +
                                                char(StopSizeCode(line.stopBits)));
    // Flow control is part of the setting: confirm() also needs the server's answer to this
    // request.
    out +=
        OptionSubnegotiation(OptComPort, QByteArray(1, char(CpSetControl)) + char(ControlNoFlow));
    return out;
}

void Decoder::reset()
{
    state = State::Data;
    verb = 0;
    sbOption = 0;
    sbBody.clear();
    sbTooLong = false;
}

// state outlives the call, so a command cut by a chunk's end goes on in the next chunk.
void Decoder::feed(const char* chunk, int n, QByteArray& data, QList<Event>& events)
{
    for (int i = 0; i < n; ++i) {
        const uint8_t b = static_cast<uint8_t>(chunk[i]);
        switch (state) {
        case State::AfterCr:
            // Set first, so that a byte other than NUL falls through and is treated as ordinary
            // data or an IAC.
            state = State::Data;
            if (b == Nul) break; // the NUL of a bare CR
            [[fallthrough]];
        case State::Data:
            if (b == Iac) {
                state = State::AfterIac;
            } else {
                data.append(char(b));
                // The CR is already in data and only a NUL after it is still to be swallowed, so a
                // CR at a chunk's end is not held back.
                if (!binary && b == Cr) state = State::AfterCr;
            }
            break;
        case State::AfterIac:
            if (b == Iac) {
                data.append(char(Iac));
                state = State::Data;
            } else if (IsVerb(b)) {
                verb = b;
                state = State::Verb;
            } else if (b == Sb) {
                state = State::SbOption;
            } else {
                events.append(Event{Event::Command, b, 0, {}});
                state = State::Data;
            }
            break;
        case State::Verb:
            events.append(Event{Event::Negotiation, verb, b, {}});
            state = State::Data;
            break;
        case State::SbOption:
            sbOption = b;
            sbBody.clear();
            sbTooLong = false;
            state = State::SbBody;
            break;
        case State::SbBody:
        case State::SbIac:
            if (state == State::SbBody && b == Iac) {
                state = State::SbIac;
                break;
            }
            if (state == State::SbIac && b != Iac) {
                // IAC SE ends the subnegotiation. Any other command inside
                // one breaks it off (RFC 855 allows nothing else there): the
                // part read is dropped and the command taken as it stands.
                if (b == Se && !sbTooLong) {
                    events.append(Event{Event::Subnegotiation, Sb, sbOption, sbBody});
                } else {
                    events.append(Event{Event::Dropped, Sb, sbOption, {}});
                }
                sbBody.clear();
                sbTooLong = false;
                state = State::Data;
                // An IAC WILL 3 inside a body thus gives Dropped and then the negotiation WILL 3,
                // so the option's state does not miss it.
                if (b != Se) {
                    state = State::AfterIac;
                    --i; // the command byte again, as after a plain IAC
                }
                break;
            }
            // A body byte (an escaped 0xFF included).
            if (sbBody.size() < MaxSubnegotiationBytes)
                sbBody.append(char(b));
            else
                sbTooLong = true;
            // Also the way back from SbIac after a doubled 0xFF. A body over the limit is still
            // read to its end, then reported as Dropped and not handed on cut short.
            state = State::SbBody;
            break;
        }
    }
}

bool Negotiator::wantLocal(uint8_t option, bool comPort)
{
    return option == OptBinary || option == OptSuppressGoAhead ||
           (comPort && option == OptComPort);
}

// COM-PORT is missing here: it is offered from this side only, and a server's WILL for it gets
// DONT.
bool Negotiator::wantRemote(uint8_t option)
{
    return option == OptBinary || option == OptSuppressGoAhead;
}

QByteArray Negotiator::send(uint8_t verb, uint8_t option)
{
    // Caps the messages sent per option, all verbs together and those of start() included, so a
    // server that keeps toggling an option cannot keep the exchange going. Past the cap the answer
    // is empty.
    if (answers[option] >= MaxAnswersPerOption) return QByteArray();
    ++answers[option];
    return OptionNegotiation(verb, option);
}

QByteArray Negotiator::start(bool withComPort)
{
    comPort = withComPort;
    QByteArray out;
    for (const uint8_t option : {OptBinary, OptSuppressGoAhead}) {
        // Marks the request as open, so that answer() takes the server's DO as agreement and does
        // not reply to it; replying to each agreement could go round without end.
        usAsked[option] = true;
        out += send(Will, option);
        himAsked[option] = true;
        out += send(Do, option);
    }
    if (comPort) {
        usAsked[OptComPort] = true;
        out += send(Will, OptComPort);
    }
    return out;
}

QByteArray Negotiator::answer(uint8_t verb, uint8_t option)
{
    switch (verb) {
    case Will:
        if (!wantRemote(option)) return himOn[option] ? QByteArray() : send(Dont, option);
        if (himOn[option]) return QByteArray();
        himOn[option] = true;
        if (himAsked[option]) {
            himAsked[option] = false;
            return QByteArray();
        }
        return send(Do, option);
    case Wont:
        // A WONT for an option that was on is acknowledged; for one that was off it just refuses
        // our DO and needs no reply.
        if (himOn[option]) {
            himOn[option] = false;
            return send(Dont, option);
        }
        himAsked[option] = false;
        return QByteArray();
    case Do:
        if (!wantLocal(option, comPort)) return send(Wont, option);
        if (usOn[option]) return QByteArray();
        usOn[option] = true;
        if (usAsked[option]) {
            usAsked[option] = false;
            return QByteArray();
        }
        return send(Will, option);
    case Dont:
        // Tested before the flags are cleared below, as it reads them. A DONT counts as a refusal
        // whether it meets the open offer or withdraws an earlier agreement.
        if (option == OptComPort && (usOn[option] || usAsked[option])) comPortDenied = true;
        usAsked[option] = false;
        if (usOn[option]) {
            usOn[option] = false;
            return send(Wont, option);
        }
        return QByteArray();
    default:
        return QByteArray();
    }
}

bool ComPortAnswers::confirm(const LineSettings& line) const
{
    // All five values must match exactly: a server that answers 19230 to a request for 19200 has
    // not confirmed it.
    return baud == static_cast<uint32_t>(line.baud) && dataBits == line.dataBits &&
           parityCode == ParityCode(line.parity) && stopCode == StopSizeCode(line.stopBits) &&
           controlCode == ControlNoFlow;
}

bool TakeComPortAnswer(const QByteArray& body, ComPortAnswers& answers)
{
    if (body.isEmpty()) return false;
    const uint8_t code = static_cast<uint8_t>(body.at(0));
    if (code < ServerCodeOffset) return false;
    const QByteArray value = body.mid(1);
    switch (code - ServerCodeOffset) {
    case CpSetBaudRate: {
        if (value.size() != BaudBytes) return false;
        uint32_t baud = 0;
        // The bytes 00 00 25 80 give 0x2580, which is 9600.
        for (const char c : value) baud = (baud << 8) | static_cast<uint8_t>(c);
        if (baud == 0) return false;
        answers.baud = baud;
        return true;
    }
    case CpSetDataSize:
    case CpSetParity:
    case CpSetStopSize:
    case CpSetControl: {
        // A zero or a wrong length is turned away and answers keeps what it had, so a malformed
        // reply can neither confirm nor undo a setting.
        if (value.size() != 1 || value.at(0) == 0) return false;
        const uint8_t v = static_cast<uint8_t>(value.at(0));
        if (code - ServerCodeOffset == CpSetDataSize) answers.dataBits = v;
        if (code - ServerCodeOffset == CpSetParity) answers.parityCode = v;
        if (code - ServerCodeOffset == CpSetStopSize) answers.stopCode = v;
        if (code - ServerCodeOffset == CpSetControl) answers.controlCode = v;
        return true;
    }
    default:
        return false;
    }
}

} // namespace telnet
