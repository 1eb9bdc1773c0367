// The command line's words: the language of the locale, the message table's
// rows where one fits, and the few texts of its own in the same three
// languages.
#pragma once

#include "Language.h"

#include <QString>

// The locale's language: simplified Chinese for Chinese in the simplified
// script (zh_CN, zh_SG), traditional for the traditional script (zh_TW, zh_HK,
// zh_MO), English for anything else.
Language LocaleLanguage();

enum CliTextId : int {
    TextPort,
    TextOutputMode,
    TextNoReaderKnown,
    TextInterrupted,
    TextReadingCards,
    TextLineSettingNotStored,
    TextNotSaved,
    TextReaderTook,
    TextUnknownCommand,
    TextNoCommand,
    TextBadId,
    TextBadLineSetting,
    TextBadMode,
    TextBadPort,
    TextBadCount,
    TextBadTimeout,
    TextBadFormat,
    TextOptionNotHere,
    TextMissingArgument,
    TextExtraArgument,
    TextOptionsClash,
    TextSeeHelp,
    TextNoPortOpened,
    TextOutputLost,
    TextTryAllSpeeds,
    TextStoredPortGone,
    TextNotSerialGiven,
    TextNoAnswerAt,
    TextBadLostAfter,
    TextDidYouMean,
    TextNoReaderAnswered,
    TextSocketLineNotCarried,
    TextConnectionDropped,
    TextBadIds,
    TextNoIdsOrPlan,
    TextPortTwice,
    TextUnknownOption,
    TextTakesNoValue,
    TextLineSettingNothingStored,
    TextSocketLineGiven,
    TextSocketLineAsGiven,
    TextSocketNoAnswer,

    TextBadRs485,
    TextKeepRs485NeedsPort,
    TextRs485NotCarried,
    TextRs485Kept,
    TextRs485NotKept,
    TextLineSettingSaved,

    TextStoredPortWas,
    TextAllPortsSearch,
    TextComNumbersThatExist,
    TextNoComNumberExists,
    TextBeyondComMap,
    TextSearched,
    TextAllTwelveLines,
    TextPortVanished,
    TextLineRefused,
};
constexpr int CliTextCount = TextLineRefused + 1;

// The text in that language (English for JSON); %1, %2 are filled by the caller.
QString CliText(CliTextId id, Language language);

// What is wrong and what to do about it as two sentences of one line, for a
// message that goes on after a colon: the state ended with a full stop (the
// states are table cells, "not a serial device"), the advice as it is, since
// it may end in a command to copy.
QString TextWithAdvice(const QString& text, const QString& advice);
// A word as a shell reads it back unchanged: quoted where it holds more than
// letters, digits and / . : , @ % + = _ -.
QString ShellWord(const QString& word);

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

// "%1 of %2 cards read before the time-out.", counted by %2.
extern const CountForms CardsBeforeTimeoutText;
// "The reader stopped answering on %1 at %2: %3 polls in a row went
// unanswered.", counted by %3.
extern const CountForms ReaderLostAfterText;
// provision's "Log: %1 (%2 lines of earlier runs: ...)", counted by %2.
extern const CountForms LogResumedText;
