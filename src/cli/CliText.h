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
    TextCardsBeforeTimeout,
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
    TextReaderLostAfter,
    TextNoReaderAnswered,
    TextSocketLineNotCarried,
    TextConnectionDropped,
    TextBadIds,
    TextNoIdsOrPlan,
    TextPortTwice,
    TextBadRs485,
    TextKeepRs485NeedsPort,
    TextRs485NotCarried,
    TextRs485Kept,
    TextRs485NotKept,
};
constexpr int CliTextCount = TextRs485NotKept + 1;

// The text in that language (English for JSON); %1, %2 are filled by the caller.
QString CliText(CliTextId id, Language language);
