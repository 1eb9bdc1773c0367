// The words of nxr300 survey, report and enroll, in the three languages of
// the tool. JSON and the CSV files take the English ones whatever the locale.
#pragma once

#include "Language.h"
#include "TextForms.h"

#include <QString>

enum BuildingTextId : int {
    // survey statuses, in the order of survey::Status
    BtAsExpected,
    BtAnswered,
    BtDiffers,
    BtSwapped,
    BtUnknown,
    BtNotAnswering,
    BtPortUnusable,
    BtNotRead,
    // the survey's table and report
    BtPlace,
    BtPort,
    BtStatus,
    BtSerial,
    BtId,
    BtMode,
    BtLine,
    BtVersion,
    BtDetails,
    BtExpectedAs,
    BtAnotherReader,
    BtNoLogKnows,
    BtReaders,
    BtReader, // BtReaders for a count of one
    BtSurveyTitle,
    BtSite,
    BtPortsGiven,
    BtTime,
    BtTotals,
    BtSurveyProgress,
    BtLogFiles,
    // nxr300 report
    BtReportTitle,
    BtOutcome,
    BtNote,
    BtDone,
    BtAlreadyDone,
    BtFailed,
    BtLost,
    BtSkipped,
    BtFailures,
    BtNoFailures,
    // nxr300 enroll
    BtEnrollStart,
    BtCardNew,
    BtCardAgain,
    BtCardRepeat,
    BtEnrollCount,
    BtEnrollSummary,
    BtEnrollResumed,
    BtCardsTornTail,
    BtCardNotWritten,
};
constexpr int BuildingTextCount = BtCardNotWritten + 1;

QString BuildingText(BuildingTextId id, Language language);

// The enrolment summary's counts: "1 new card", "3 new cards"; "1 card".
extern const CountForms NewCardsText;
extern const CountForms CardsText;
