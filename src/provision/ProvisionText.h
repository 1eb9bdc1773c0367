// The words of nxr300 provision, in the three languages of the tool. The log
// and JSON take the English ones whatever the locale.
#pragma once

#include "Language.h"
#include "TextForms.h"

#include <QString>

enum ProvisionTextId : int {
    PtLogNew,
    PtLogTornTail,
    PtWaiting,
    PtReading,
    PtSettingMode,
    PtSettingId,
    PtSettingLine,
    PtVerifying,
    PtUnplug,
    PtEnded,
    PtDoneLine,
    PtAlreadyDoneLine,
    PtSkippedLine,
    PtFailedLine,
    PtLostLine,
    PtNotInPlan,
    PtNoIdLeft,
    PtIdTaken,
    PtInterrupted,
    PtSwapped,
    PtVerifyMismatch,
    PtSerialUnusable,
    PtNotLogged,
    PtBadMode,
    PtNotAnswered,
    PtStoppedAnswering,
    PtPortIdsUsedUp,
    PtPortSwapped,
    PtPortGone,
    PtPortUnusable,
    PtLogNotWritten,
    PtSummaryHead,
    PtSummaryTotal,
    PtIdsGiven,
    PtNoIdsGiven,
    PtRate,
    PtStarting,
    PtNoPortKnown,
    PtNoPortsFound,
    PtSocketLine,
    PtCountReached,
    PtLogStopped,
    PtDefaultLogUnusable,
    PtExitReaders,
    PtExitStopped,
    PtExitNoPort,
    PtExitLog,
};
constexpr int ProvisionTextCount = PtExitLog + 1;

QString ProvisionText(ProvisionTextId id, Language language);

// "Log: %1 (%2 lines of earlier runs: ...)", counted by %2.
extern const CountForms LogResumedText;
