// Card reading: poll the reader for the number of a card held to it, over and
// over, until asked to stop or until the reader stops answering.
#pragma once

#include "ReaderCore.h"

namespace reader
{

enum class CardRunEnd {
    Stopped,       // a stop was requested (stopRequested() said so)
    ReaderLost,    // polls went unanswered while no stop was requested
    PortNotOpened, // nothing was sent
};

// How a card run ended, with the failure of its line behind a lost reader
// (LinkFaultOf the port). Reads as its end, as the window takes it.
struct CardRunResult {
    CardRunEnd end = CardRunEnd::Stopped;
    LinkFault linkFault;
    operator CardRunEnd() const { return end; }
};

// How many polls in a row may go unanswered (no reply, or one that fails its
// checksum) before the reader counts as lost. The window's card reading ends
// at the first (the default); a card log on the command line rides out a
// hiccup of the line.
// The pause between polls is the window's unless a caller gives one of its
// own (nxr300 enroll does, EnrollPollPause).
constexpr std::chrono::milliseconds WindowPollPause{80};
struct CardPolling {
    int missesBeforeLost = 1;
    std::chrono::milliseconds pauseBetweenPolls = WindowPollPause;
};

// Between two polls: the pause in slices of 1 ms, each after a pass of the
// message pump, so at least the pause (80 ms for the window) lies between a
// reply and the next command. A stop
// request is looked at before each poll: the pauses under way run to their
// end and one more poll is made, whose card is still reported.
// The run is lost after polling.missesBeforeLost unanswered polls in a row;
// an answered poll starts the count again.
CardRunResult ReadCards(const ReaderPort& port, const QString& modeText, ReaderReport& report,
                        const CardPolling& polling = CardPolling());
// The same on a port the caller opened; it stays open after the run.
CardRunResult ReadCards(CommPort& comm, ReaderReport& report,
                        const CardPolling& polling = CardPolling());

// The card number as the window shows it: ten decimal digits with leading
// zeros, two spaces, the eight hex digits as received, "(H)".
QString CardText(const Card& card);
// The ten decimal digits alone.
QString CardDecimal(const Card& card);

} // namespace reader
