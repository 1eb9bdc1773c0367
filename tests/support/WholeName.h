// Whether a text names a device or port as a whole: /dev/pts/1 is inside
// /dev/pts/15 and COM1 inside COM12, and a test that tells two ports apart
// by their names must not take the one for the other.
#pragma once

#include <QString>

inline bool NamesWhole(const QString& text, const QString& name)
{
    if (name.isEmpty()) return false;
    const auto partOfName = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    for (qsizetype at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + 1)) {
        const qsizetype after = at + name.size();
        const bool startsWhole = at == 0 || !partOfName(text.at(at - 1));
        const bool endsWhole = after == text.size() || !partOfName(text.at(after));
        if (startsWhole && endsWhole) return true;
    }
    return false;
}
