#include "LocaleCharset.h"

#include <QtGlobal>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{

// What the C library calls US-ASCII: the character set of the "C" locale.
const char* const AsciiCharset = "ANSI_X3.4-1968";
const char Unrepresentable = '?';
constexpr size_t ChunkBytes = 256;
// The bytes after the first of one UTF-8 character: 10xxxxxx.
constexpr uchar Utf8FollowMask = 0xC0;
constexpr uchar Utf8Follow = 0x80;

QByteArray charset = "UTF-8";
bool isUtf8 = true;

bool NamesUtf8(const QByteArray& name)
{
    QByteArray n = name.toUpper();
    n.replace('-', QByteArray());
    return n == "UTF8";
}

// The locale that decides the character type, by POSIX order.
QByteArray CtypeLocaleName()
{
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty()) return value;
    }
    return QByteArray();
}

// The character set a locale name carries after its dot ("zh_CN.GB18030@x").
QByteArray CharsetInName(const QByteArray& name)
{
    const qsizetype dot = name.indexOf('.');
    if (dot < 0) return QByteArray();
    QByteArray set = name.mid(dot + 1);
    const qsizetype at = set.indexOf('@');
    if (at >= 0) set.truncate(at);
    return set;
}

QtMessageHandler previousHandler = nullptr;

void FilterQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("Detected locale \""))) return;
    if (previousHandler) previousHandler(type, context, message);
}

} // namespace

void ReadLocaleCharset()
{
    if (std::setlocale(LC_CTYPE, "")) {
        charset = nl_langinfo(CODESET);
    } else {
        // The locale named is not installed on this system: the name still
        // tells the character set the user's terminal expects. A name without
        // one (or none at all) is the "C" locale's ASCII.
        charset = CharsetInName(CtypeLocaleName());
        if (charset.isEmpty()) charset = AsciiCharset;
    }
    std::setlocale(LC_CTYPE, "C");
    isUtf8 = NamesUtf8(charset);
}

QString LocaleCharsetName()
{
    return QString::fromLatin1(charset);
}

QByteArray ToLocaleCharset(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    if (isUtf8) return utf8;
    iconv_t cd = iconv_open(charset.constData(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open(AsciiCharset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;

    QByteArray out;
    char* in = utf8.data();
    size_t inLeft = size_t(utf8.size());
    char chunk[ChunkBytes];
    while (inLeft > 0) {
        char* o = chunk;
        size_t outLeft = sizeof chunk;
        const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        out.append(chunk, qsizetype(sizeof chunk - outLeft));
        if (r != size_t(-1) || errno == E2BIG) continue;
        // A character the set cannot carry (EILSEQ), or a cut one (EINVAL):
        // one mark for it, then on after its bytes.
        out.append(Unrepresentable);
        do {
            ++in;
            --inLeft;
        } while (inLeft > 0 && (uchar(*in) & Utf8FollowMask) == Utf8Follow);
    }
    char* o = chunk;
    size_t outLeft = sizeof chunk;
    iconv(cd, nullptr, nullptr, &o, &outLeft);
    out.append(chunk, qsizetype(sizeof chunk - outLeft));
    iconv_close(cd);
    return out;
}

void QuietQtLocaleWarning()
{
    previousHandler = qInstallMessageHandler(FilterQtMessage);
}

int StdErrColumns()
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

int StdOutColumns()
{
    winsize size{};
    if (::isatty(STDOUT_FILENO) != 1 || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

bool IsTerminal(int fd)
{
    return ::isatty(fd) == 1;
}
