// The character set of the user's locale, for the words written to people.
// Qt 6 writes its local 8-bit text as UTF-8 whatever the locale says; a
// terminal set up for GB18030 (or plain ASCII) needs its own bytes.
#pragma once

#include <QByteArray>
#include <QString>

// Reads the locale's character set from the environment. Called before the
// application object exists: Qt 6.8 and later switch LC_CTYPE to UTF-8 when
// they are built, and warn about it.
void ReadLocaleCharset();
// The character set in force: the C library's name for it ("UTF-8",
// "GB18030", "ANSI_X3.4-1968").
QString LocaleCharsetName();
// The text in the locale's character set; a character it cannot carry
// becomes "?".
QByteArray ToLocaleCharset(const QString& text);
// Leaves out Qt's own warning about a locale that is not UTF-8: the program
// writes in the locale's character set itself, and the first line on standard
// error is to be its own.
void QuietQtLocaleWarning();
// The width in columns of the terminal (or console) that standard error goes
// to; 0 when it is not one or its width is not known.
int StdErrColumns();
// The same for standard output: 0 for a pipe or a file.
int StdOutColumns();
// Whether the C descriptor fd (1: standard output, 2: standard error) is a
// terminal, where live progress lines may be redrawn: a tty here, a console
// on Windows. Windows' C runtime answers isatty() with a value other than 1
// for a console, and non-zero for the NUL device too, so there the handle
// itself is asked (GetFileType and GetConsoleMode).
bool IsTerminal(int fd);
