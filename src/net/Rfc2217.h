// Telnet (RFC 854, 855) with the COM-PORT option (RFC 2217) as pure values:
// what a serial server behind a TCP port is sent and how what it sends back is
// taken apart. No I/O: the network port (NetPort.cpp) feeds bytes in and
// writes out what comes back from here.
#pragma once

#include "LineSettings.h"

#include <QByteArray>
#include <QList>
#include <cstdint>

namespace telnet
{

// Commands (RFC 854).
constexpr uint8_t Iac = 255;
constexpr uint8_t Dont = 254;
constexpr uint8_t Do = 253;
constexpr uint8_t Wont = 252;
constexpr uint8_t Will = 251;
constexpr uint8_t Sb = 250; // subnegotiation begins
constexpr uint8_t Ga = 249;
constexpr uint8_t Nop = 241;
constexpr uint8_t Se = 240; // subnegotiation ends

// Options.
constexpr uint8_t OptBinary = 0;            // RFC 856
constexpr uint8_t OptEcho = 1;              // RFC 857
constexpr uint8_t OptSuppressGoAhead = 3;   // RFC 858
constexpr uint8_t OptComPort = 44;          // RFC 2217

// COM-PORT commands, client to server; the server answers with the same code
// plus ServerCodeOffset.
constexpr uint8_t CpSignature = 0;
constexpr uint8_t CpSetBaudRate = 1;
constexpr uint8_t CpSetDataSize = 2;
constexpr uint8_t CpSetParity = 3;
constexpr uint8_t CpSetStopSize = 4;
constexpr uint8_t CpSetControl = 5;
constexpr uint8_t CpNotifyLineState = 6;
constexpr uint8_t CpNotifyModemState = 7;
constexpr uint8_t CpFlowControlSuspend = 8;
constexpr uint8_t CpFlowControlResume = 9;
constexpr uint8_t CpPurgeData = 12;
constexpr uint8_t ServerCodeOffset = 100;

// Values of SET-PARITY.
constexpr uint8_t ParityNone = 1;
constexpr uint8_t ParityOdd = 2;
constexpr uint8_t ParityEven = 3;
constexpr uint8_t ParityMark = 4;
constexpr uint8_t ParitySpace = 5;
// Values of SET-STOPSIZE.
constexpr uint8_t StopOne = 1;
constexpr uint8_t StopTwo = 2;
constexpr uint8_t StopOneAndHalf = 3;
// SET-CONTROL: no flow control (outbound, which RFC 2217 makes both).
constexpr uint8_t ControlNoFlow = 1;

// The longest subnegotiation body kept: every COM-PORT answer fits many times
// over (the longest, SET-BAUDRATE, has five bytes). A longer one is read to its
// end and dropped.
constexpr int MaxSubnegotiationBytes = 64;

// Data as it travels: every 0xFF doubled. Without binary mode in the sending
// direction a CR is also followed by NUL, as RFC 854 asks of a bare CR.
QByteArray EscapeData(const QByteArray& data, bool binary = true);

QByteArray OptionNegotiation(uint8_t verb, uint8_t option);
// IAC SB option body IAC SE, with 0xFF in the body doubled.
QByteArray OptionSubnegotiation(uint8_t option, const QByteArray& body);

// SET-PARITY's value for a parity letter; 0 (a request) for one it does not name.
uint8_t ParityCode(char parity);
char ParityOfCode(uint8_t code); // 0 for a code that names none
uint8_t StopSizeCode(int stopBitsTenths);
// The requests that set a whole line: baud rate (4 bytes, network order), data
// size, parity, stop size, then no flow control in both directions.
QByteArray LineRequests(const LineSettings& line);

// One thing the server sent besides data.
struct Event {
    enum Kind {
        Command,        // IAC and a command without option (NOP, GA, AYT, ...)
        Negotiation,    // IAC WILL/WONT/DO/DONT option
        Subnegotiation, // IAC SB option ... IAC SE
        Dropped,        // a subnegotiation longer than MaxSubnegotiationBytes, dropped
    };
    Kind kind = Command;
    uint8_t code = 0;   // the command, or the verb of a negotiation
    uint8_t option = 0; // negotiation and subnegotiation
    QByteArray body;    // subnegotiation: the bytes between option and IAC SE, unescaped
    bool operator==(const Event& o) const
    {
        return kind == o.kind && code == o.code && option == o.option && body == o.body;
    }
};

// Takes the byte stream from the server apart into data and events, whatever
// the chunks it arrives in: the state between two feeds is kept. Memory is
// bounded: a subnegotiation keeps at most MaxSubnegotiationBytes.
class Decoder
{
  public:
    // Appends the data bytes in chunk to data and the events to events.
    void feed(const char* chunk, int n, QByteArray& data, QList<Event>& events);
    void feed(const QByteArray& chunk, QByteArray& data, QList<Event>& events)
    {
        feed(chunk.constData(), int(chunk.size()), data, events);
    }
    // Without binary mode from the server, the NUL a server sends after a CR
    // is no data (RFC 854); with it every byte is. Off until set.
    void setBinary(bool on) { binary = on; }
    void reset();

  private:
    enum class State { Data, AfterIac, Verb, SbOption, SbBody, SbIac, AfterCr };
    State state = State::Data;
    uint8_t verb = 0;
    uint8_t sbOption = 0;
    QByteArray sbBody;
    bool sbTooLong = false;
    bool binary = false;
};

// Option negotiation for the client side of a serial server, kept so that it
// can never loop (the rules of RFC 854 with RFC 1143's memory of what was
// asked): a request for what already holds is not answered, what we want is
// offered once, what we do not want is refused, and each option is answered a
// bounded number of times at most, whatever the server keeps sending.
class Negotiator
{
  public:
    // The opening offers: WILL and DO BINARY and SUPPRESS-GO-AHEAD, WILL
    // COM-PORT when comPort (an RFC 2217 session; a plain Telnet one without).
    QByteArray start(bool comPort);
    // The answer (possibly empty) to one negotiation from the server.
    QByteArray answer(uint8_t verb, uint8_t option);

    // We may send COM-PORT subnegotiations: the server said DO COM-PORT.
    bool comPortAgreed() const { return local(OptComPort); }
    // The server refused COM-PORT (DONT or WONT to our WILL).
    bool comPortRefused() const { return comPortDenied; }
    // Binary mode in each direction.
    bool binaryToServer() const { return local(OptBinary); }
    bool binaryFromServer() const { return remote(OptBinary); }

    // Most answers sent for one option; past it the server is ignored.
    static constexpr int MaxAnswersPerOption = 8;

  private:
    static bool wantLocal(uint8_t option, bool comPort);
    static bool wantRemote(uint8_t option);
    bool local(uint8_t option) const { return usOn[option]; }
    bool remote(uint8_t option) const { return himOn[option]; }
    QByteArray send(uint8_t verb, uint8_t option);

    bool comPort = false;
    bool comPortDenied = false;
    bool usOn[256] = {};
    bool himOn[256] = {};
    bool usAsked[256] = {};  // we sent WILL and wait for DO/DONT
    bool himAsked[256] = {}; // we sent DO and wait for WILL/WONT
    uint8_t answers[256] = {};
};

// What the server answered to the line requests. Each field holds the value of
// the last answer (a value 0 or a request echo counts as no answer).
struct ComPortAnswers {
    uint32_t baud = 0;
    uint8_t dataBits = 0;
    uint8_t parityCode = 0;
    uint8_t stopCode = 0;
    uint8_t controlCode = 0;
    // Every part of line is confirmed with the value asked for.
    bool confirm(const LineSettings& line) const;
};
// Takes a COM-PORT subnegotiation from the server into answers; true when it
// was one of the answers to SET-BAUDRATE .. SET-CONTROL, false for anything
// else (notifications, signature, malformed: ignored).
bool TakeComPortAnswer(const QByteArray& body, ComPortAnswers& answers);

} // namespace telnet
