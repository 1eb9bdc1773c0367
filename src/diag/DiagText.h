// The words of diagnosis that the command line and provisioning tell about
// a port (what its COM number may be instead, how to name a device beyond
// the ports folder, a RS485 mode not carried out), in the three languages.
// The port table's and the tooltip's words are the message table's rows.
#pragma once

#include "Language.h"

#include <QString>

enum DiagTextId : int {
    DiagComNumbersThatExist,
    DiagNoComNumberExists,
    DiagBeyondComMap,
    DiagNotSerialGiven,
    DiagRs485NotCarried,
};
constexpr int DiagTextCount = DiagRs485NotCarried + 1;

// The text in that language (English for JSON); %1, %2 are filled by the caller.
QString DiagText(DiagTextId id, Language language);
