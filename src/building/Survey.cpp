/*
 * Gives survey results their fixed words and reduces a list of entries to counts and one exit
 * code. SurveyExitCode builds on TotalsOf and StatusIsGood, so a change to what counts as good
 * changes the exit code as well.
 */
#include "Survey.h"

#include "ExitCodes.h"

namespace survey
{

QString StatusName(Status status)
{
    switch (status) {
    case Status::AsExpected:
        return QStringLiteral("as-expected");
    case Status::Answered:
        return QStringLiteral("answered");
    case Status::Differs:
        return QStringLiteral("differs");
    case Status::Swapped:
        return QStringLiteral("swapped");
    case Status::Unknown:
        return QStringLiteral("unknown");
    case Status::NotAnswering:
        return QStringLiteral("not-answering");
    case Status::PortUnusable:
        return QStringLiteral("port-unusable");
    case Status::NotRead:
        break;
    }
    return QStringLiteral("not-read");
}

bool StatusIsGood(Status status)
{
    return status == Status::AsExpected || status == Status::Answered;
}

QStringList DifferenceNames(int differences)
{
    QStringList names;
    if (differences & IdDiffers) names << QStringLiteral("id");
    if (differences & ModeDiffers) names << QStringLiteral("mode");
    if (differences & LineDiffers) names << QStringLiteral("line");
    return names;
}

SurveyTotals TotalsOf(const QList<SurveyEntry>& entries)
{
    SurveyTotals totals;
    totals.readers = int(entries.size());
    // The status itself is the index, so NotRead has to stay the last enumerator: the array is
    // sized by it.
    for (const SurveyEntry& e : entries)
        ++totals.counts[int(e.status)];
    return totals;
}

int SurveyExitCode(const QList<SurveyEntry>& entries)
{
    const SurveyTotals totals = TotalsOf(entries);
    // An empty list is not unusable: it passes both checks and gives ExitDone. Of three ports, two
    // unusable and one answered give ExitNoReader.
    if (totals.readers > 0 && totals.of(Status::PortUnusable) == totals.readers)
        return ExitPortUnusable;
    for (const SurveyEntry& e : entries) {
        if (!StatusIsGood(e.status)) return ExitNoReader;
    }
    return ExitDone;
}

} // namespace survey
