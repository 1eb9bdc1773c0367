// The command line's words: the language of the locale, the message table's
// rows where one fits, and the few texts of its own in the same three
// languages.
#pragma once

#include "Language.h"
#include "TextForms.h"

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
    TextRs485Kept,
    TextRs485NotKept,
    TextLineSettingSaved,

    TextStoredPortWas,
    TextAllPortsSearch,
    TextSearched,
    TextAllTwelveLines,
    TextPortVanished,
    TextLineRefused,
};
constexpr int CliTextCount = TextLineRefused + 1;

// The text in that language (English for JSON); %1, %2 are filled by the caller.
QString CliText(CliTextId id, Language language);

// A word as a shell reads it back unchanged: quoted where it holds more than
// letters, digits and / . : , @ % + = _ -.
QString ShellWord(const QString& word);

// "%1 of %2 cards read before the time-out.", counted by %2.
extern const CountForms CardsBeforeTimeoutText;
// "The reader stopped answering on %1 at %2: %3 polls in a row went
// unanswered.", counted by %3.
extern const CountForms ReaderLostAfterText;
