#include "Language.h"

namespace
{

// The stored names, in LanguageNo order.
const char* const LanguageFlags[LanguageCount] = {"English", "ChineseGB", "ChineseBIG5"};

} // namespace

int32_t LanguageNoOf(Language language)
{
    switch (language) {
    case Language::English:
        return 0;
    case Language::SimplifiedChinese:
        return 1;
    case Language::TraditionalChinese:
        return 2;
    }
    return 0;
}

Language LanguageOf(int32_t languageNo)
{
    for (const Language language :
         {Language::English, Language::SimplifiedChinese, Language::TraditionalChinese})
        if (LanguageNoOf(language) == languageNo) return language;
    return Language::English;
}

QString LanguageFlagOf(Language language)
{
    return QString::fromLatin1(LanguageFlags[LanguageNoOf(language)]);
}

Language LanguageOfFlag(const QString& flag)
{
    for (int no = 0; no < LanguageCount; ++no)
        if (flag == QLatin1String(LanguageFlags[no])) return LanguageOf(no);
    return Language::English;
}

QString TextIn(const TextRow& row, Language language)
{
    return QString::fromUtf16(row[LanguageNoOf(language)]);
}
