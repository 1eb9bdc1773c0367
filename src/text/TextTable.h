// The one shape of a library's own words: a table with a row for each of its
// text ids, the text in each language in LanguageNo's order (TextRow). The
// command line, provisioning and diagnosis each keep one; a row is looked up
// here, in the language the caller gives.
#pragma once

#include "Language.h"

#include <QString>

template <typename Id, int Count>
struct TextTable {
    const char16_t* const rows[Count][LanguageCount];

    QString operator()(Id id, Language language) const { return TextIn(rows[id], language); }
};
