#include "CliCardResult.h"

#include "CliLinkFault.h"
#include "CliText.h"
#include "PortTrouble.h"

namespace
{

bool Lost(const CardRunEndResult& r)
{
    return r.end == CardRunEndResult::End::ReaderLost || r.end == CardRunEndResult::End::NoReader;
}

QString EndName(CardRunEndResult::End end)
{
    switch (end) {
    case CardRunEndResult::End::Count:
        return QStringLiteral("count");
    case CardRunEndResult::End::Timeout:
        return QStringLiteral("timeout");
    case CardRunEndResult::End::Interrupted:
        return QStringLiteral("interrupted");
    case CardRunEndResult::End::OutputClosed:
        return QStringLiteral("output-closed");
    case CardRunEndResult::End::Stopped:
        return QStringLiteral("stopped");
    case CardRunEndResult::End::ReaderLost:
        return QStringLiteral("reader-lost");
    case CardRunEndResult::End::NoReader:
        break;
    }
    return QStringLiteral("no-reader");
}

// The polls that went unanswered: none ever answered (the reader may talk at
// another line setting), or the reader stopped after so many in a row.
void AddUnansweredPolls(CliLines& lines, const CardRunEndResult& r, Language language)
{
    if (r.end == CardRunEndResult::End::NoReader) {
        lines << FailureLine(
            CliText(TextNoReaderAnswered, language).arg(r.port.name(), r.line.text()));
        lines << HintLine(TryAllSpeedsText(r.port, language));
        return;
    }
    lines << FailureLine(CountText(ReaderLostAfterText, r.lostAfterPolls, language)
                             .arg(r.port.name(), r.line.text())
                             .arg(r.lostAfterPolls));
}

} // namespace

bool FewerThanAsked(const CardRunEndResult& r)
{
    return r.end == CardRunEndResult::End::Timeout && r.cardsAsked > 0 && r.cards < r.cardsAsked;
}

CliLines CardRunEndLines(const CardRunEndResult& r, Language language)
{
    CliLines lines;
    if (!Lost(r)) {
        if (FewerThanAsked(r))
            lines << FailureLine(CountText(CardsBeforeTimeoutText, r.cardsAsked, language)
                                     .arg(r.cards)
                                     .arg(r.cardsAsked));
        return lines;
    }
    // A port that vanished while the run polled (the adapter pulled out)
    // still ends the run as a lost reader: the port was usable and the run
    // had begun. The message says the port is gone.
    lines << FailureLine(MessageRow(RowReaderNotFound, language));
    if (r.linkFault.any())
        lines << FailureLine(LinkFaultText(r.linkFault, r.port, r.line.text(), language));
    if (r.portGone)
        lines << FailureLine(QStringLiteral("%1 (%2): %3")
                                 .arg(r.port.name(), r.device,
                                      r.network ? CliText(TextConnectionDropped, language)
                                                : MessageRow(RowPortNoDevice, language)));
    // A line that said it went (a dropped connection) ends the run at the
    // first missed poll: that is the whole story, and no count of unanswered
    // polls is true of it. A device that vanished did miss its polls.
    if (!r.lineGone) AddUnansweredPolls(lines, r, language);
    return lines;
}

void AddCardRunEndJson(QJsonObject& json, const CardRunEndResult& r)
{
    AddPortJson(json, r.port);
    AddLineJson(json, r.line);
    json.insert(QStringLiteral("end"), EndName(r.end));
    if (!Lost(r)) return;
    AddLinkFaultJson(json, r.linkFault, r.line.text());
    json.insert(QStringLiteral("message"), MessageRow(RowReaderNotFound, Language::English));
    json.insert(QStringLiteral("portGone"), r.portGone);
    if (r.portGone) json.insert(QStringLiteral("device"), r.device);
}
