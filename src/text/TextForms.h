// Forms the tool's texts share in every library that has words of its own: a
// text that counts something, and a state joined to its advice.
#pragma once

#include "Language.h"

#include <QString>

// A text that counts something: English has one form for 1 and one for any
// other number, the Chinese texts one form for all (the measure word does
// not change).
struct CountForms {
    const char16_t* one;
    const char16_t* other;
    const char16_t* simplified;
    const char16_t* traditional;
};
// The form for count n in that language, %1 and the rest still to fill.
QString CountText(const CountForms& forms, qint64 n, Language language);

// What is wrong and what to do about it as two sentences of one line, for a
// message that goes on after a colon: the state ended with a full stop (the
// states are table cells, "not a serial device"), the advice as it is, since
// it may end in a command to copy.
QString TextWithAdvice(const QString& text, const QString& advice);
