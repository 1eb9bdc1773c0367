// The port's channel over a serial server on the network: a NetPort behind
// the interface the exchange talks through, so that the frames, their pauses
// and the reply window are those of a serial line.
#include "CommDevice.h"

#include "ModeText.h"
#include "NetPort.h"

namespace
{

class NetChannel : public CommChannel
{
  public:
    explicit NetChannel(const std::optional<LineSettings>& wanted)
        : line(wanted.value_or(LineSettings()))
    {
    }

    NetPort net;

    LineResult write(const char* bytes, int n) override
    {
        LineResult result;
        if (!net.write(bytes, n)) result.error = net.gone() ? PortError::NoDevice : PortError::IoError;
        return result;
    }
    bool readByte(uint8_t& b) override { return net.readByte(b); }
    LineResult readFailure() const override
    {
        LineResult result;
        if (net.gone()) result.error = PortError::NoDevice;
        return result;
    }

    AppliedLine applyLine(const std::optional<LineSettings>& wanted) override
    {
        if (!wanted) return AppliedLine();
        // Over rfc2217 the server must confirm the line; one that does not
        // keeps the old line, as a driver that refuses a speed does.
        if (!net.applyLine(*wanted)) {
            AppliedLine refused;
            refused.refused = true;
            return refused;
        }
        line = *wanted;
        AppliedLine applied;
        applied.line = line;
        applied.device = net.url().toString();
        return applied;
    }

    int baudRate() const override { return net.baud(); }
    int bitsPerChar() const override { return net.bitsPerChar(); }
    bool gone() const override { return net.gone(); }
    // The server's line stays as the tool last set it: the serial line behind
    // it is the server's, and the next client sets its own.
    void close() override { net.close(); }

  private:
    LineSettings line;
};

} // namespace

std::unique_ptr<CommChannel> OpenNetworkChannel(const QString& url,
                                                const std::optional<LineSettings>& line,
                                                PortOpenResult& result)
{
    auto channel = std::make_unique<NetChannel>(line);
    const NetOpenResult opened = channel->net.open(url, line.value_or(LineSettings()));
    result = PortOpenResult();
    result.device = channel->net.url().isValid() ? channel->net.url().toString() : url;
    if (opened.error == PortError::None) return channel;
    result.error = opened.error;
    result.osError = opened.osError;
    result.osText = opened.reason;
    return nullptr;
}
