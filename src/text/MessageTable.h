// Every text of the user interface that depends on the language, in English,
// simplified Chinese (GB2312 characters) and traditional Chinese (BIG5
// characters).
#pragma once

#include <QString>

constexpr int MessageRowCount = 47;
constexpr int LanguageCount = 3;

// MessageTable[row][LanguageNo]; filled once by FillMessageTable before the
// window exists, never changed afterwards.
extern QString MessageTable[MessageRowCount][LanguageCount];

void FillMessageTable();

// The text of a row in the current language (LanguageNo).
const QString& MessageRow(int row);
