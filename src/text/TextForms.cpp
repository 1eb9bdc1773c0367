#include "TextForms.h"

QString CountText(const CountForms& forms, qint64 n, Language language)
{
    switch (language) {
    case Language::SimplifiedChinese:
        return QString::fromUtf16(forms.simplified);
    case Language::TraditionalChinese:
        return QString::fromUtf16(forms.traditional);
    case Language::English:
        break;
    }
    return QString::fromUtf16(n == 1 ? forms.one : forms.other);
}

QString TextWithAdvice(const QString& text, const QString& advice)
{
    QString sentence = text.trimmed();
    if (advice.isEmpty()) return sentence;
    // No QRegularExpression here: nxr300 provision's workers come this way,
    // on threads that end (docs/DESIGN.md, "Threads that end and thread_local").
    const auto ended = [](QChar c) {
        return c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?');
    };
    if (!sentence.isEmpty() && !ended(sentence.back())) sentence += QLatin1Char('.');
    return sentence.isEmpty() ? advice : sentence + QLatin1Char(' ') + advice;
}
