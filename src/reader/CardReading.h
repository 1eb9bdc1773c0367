// Card reading: poll the reader for the number of a card held to it, over and
// over, until asked to stop or until the reader stops answering.
#pragma once

#include "ReaderCore.h"

namespace reader
{

enum class CardRunEnd {
    Stopped,       // a stop was requested (stopRequested() said so)
    ReaderLost,    // a poll went unanswered while no stop was requested
    PortNotOpened, // nothing was sent
};

// Between two polls: 80 slices of 1 ms, each after a pass of the message
// pump, so at least 80 ms lie between a reply and the next command. A stop
// request is looked at before each poll: the pauses under way run to their
// end and one more poll is made, whose card is still reported.
CardRunEnd ReadCards(const ReaderPort& port, const QString& modeText, ReaderReport& report);

// The card number as the window shows it: ten decimal digits with leading
// zeros, two spaces, the eight hex digits as received, "(H)".
QString CardText(const Card& card);
// The ten decimal digits alone.
QString CardDecimal(const Card& card);

} // namespace reader
