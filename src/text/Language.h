// The language of the tool's texts as a value, and the one mapping between it,
// the number kept in LanguageNo (the message table's column) and the name the
// settings file stores in LanguageFlag.
#pragma once

#include <QString>

#include <cstdint>

enum class Language { English, SimplifiedChinese, TraditionalChinese };
constexpr int LanguageCount = 3;

// LanguageNo's number: 0 English, 1 simplified, 2 traditional Chinese; also
// the language's column of the message table.
int32_t LanguageNoOf(Language language);
// The language of a LanguageNo; a number outside 0..2 is English, the
// language the tool falls back to.
Language LanguageOf(int32_t languageNo);

// A text table's row: the text in each language, in LanguageNo's order.
using TextRow = const char16_t* const[LanguageCount];
// The row's text in language.
QString TextIn(const TextRow& row, Language language);

// The stored name: "English", "ChineseGB" or "ChineseBIG5".
QString LanguageFlagOf(Language language);
// The language a stored name names. Only the exact names count: another letter
// case or a trailing blank is no language name and means English.
Language LanguageOfFlag(const QString& flag);
