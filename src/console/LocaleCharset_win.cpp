// The character set of the words written to people on Windows: the console's
// output code page where standard output or standard error is a console (936
// on a simplified Chinese system, 950 traditional, 437 or 850 on many
// others), UTF-8 where both go to files or pipes.
#include "LocaleCharset.h"

#include <io.h>
#include <stdio.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace
{

UINT codePage = CP_UTF8;
const char Unrepresentable = '?';

// Whether fd is a console. The live progress line is redrawn with the
// terminal sequences of the other systems, which a console takes only once
// asked to (Windows 10 and later; an older one shows them as they are).
bool IsConsole(int fd)
{
    if (!IsTerminal(fd)) return false;
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return true;
}

} // namespace

void ReadLocaleCharset()
{
    codePage = CP_UTF8;
    const bool outConsole = IsConsole(_fileno(stdout));
    const bool errConsole = IsConsole(_fileno(stderr));
    if (outConsole || errConsole) {
        const UINT console = GetConsoleOutputCP();
        if (console != 0) codePage = console;
    }
}

QString LocaleCharsetName()
{
    return codePage == CP_UTF8 ? QStringLiteral("UTF-8") : QStringLiteral("CP%1").arg(codePage);
}

QByteArray ToLocaleCharset(const QString& text)
{
    if (codePage == CP_UTF8 || text.isEmpty()) return text.toUtf8();
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    const int length = static_cast<int>(text.size());
    BOOL lost = FALSE;
    const int n =
        WideCharToMultiByte(codePage, 0, wide, length, nullptr, 0, &Unrepresentable, &lost);
    if (n <= 0) return text.toUtf8();
    QByteArray out(n, Qt::Uninitialized);
    WideCharToMultiByte(codePage, 0, wide, length, out.data(), n, &Unrepresentable, &lost);
    return out;
}

void QuietQtLocaleWarning()
{
    // Qt warns about the locale only on the other systems.
}

namespace
{

// The visible window, not the buffer: the buffer is often wider, and a line
// that fits it would still wrap on the screen. 0 for a pipe or a file.
int ConsoleColumns(FILE* stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (h == INVALID_HANDLE_VALUE || GetConsoleScreenBufferInfo(h, &info) == 0) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

} // namespace

int StdErrColumns()
{
    return ConsoleColumns(stderr);
}

int StdOutColumns()
{
    return ConsoleColumns(stdout);
}

bool IsTerminal(int fd)
{
    const intptr_t os = _get_osfhandle(fd);
    if (os == -1) return false;
    const HANDLE h = reinterpret_cast<HANDLE>(os);
    // A character device that takes a console mode: NUL and a serial port
    // are character devices too, and have none.
    DWORD mode = 0;
    return GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode) != 0;
}
