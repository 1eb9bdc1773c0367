#include "LogTime.h"

#include <QString>

namespace
{

// The form alone, checked by hand and not with a QRegularExpression:
// ProvisionLog::append() reads its line back on the worker's thread, and a
// thread that ends must not have matched one (docs/DESIGN.md, "Threads that
// end and thread_local"). One line feed may follow, as it always could.
bool HasTimeForm(QByteArray text)
{
    if (text.endsWith('\n')) text.chop(1);
    const char* const form = text.size() == 20 ? "dddd-dd-ddTdd:dd:ddZ" : "dddd-dd-ddTdd:dd:dd+dd:dd";
    if (text.size() != qsizetype(qstrlen(form))) return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        const char f = form[i];
        const bool fits = f == 'd'   ? (c >= '0' && c <= '9')
                          : f == '+' ? (c == '+' || c == '-')
                                     : c == f;
        if (!fits) return false;
    }
    return true;
}

} // namespace

std::optional<QDateTime> ParseLogTime(const QByteArray& text)
{
    if (!HasTimeForm(text)) return std::nullopt;
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    if (!time.isValid()) return std::nullopt;
    return time;
}
