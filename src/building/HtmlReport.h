// The report a customer is handed, as one self-contained HTML file: no
// script, no font, no style and no picture from anywhere, printable on A4.
// Shared by nxr300 survey and nxr300 report. A status is shown in colour and
// always in words and with a mark, so that it reads on a grey printout too.
#pragma once

#include "Language.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

enum class HtmlTone { Good, Warning, Bad, Neutral };

struct HtmlRow {
    QStringList cells;
    int statusColumn = -1; // the cell shown as a status, in its tone
    HtmlTone tone = HtmlTone::Neutral;
};

struct HtmlTotal {
    QString word;
    int count = 0;
    HtmlTone tone = HtmlTone::Neutral;
};

struct HtmlReport {
    Language language = Language::English;
    QString title;
    QList<QPair<QString, QString>> facts; // "Site": "Building B", "Time": ...
    QStringList header;
    QList<HtmlRow> rows;
    QList<HtmlTotal> totals;
    QString totalsTitle;
    // More tables after the main one: a title and its lines (the failures).
    QString listTitle;
    QStringList listLines;
};

// The whole document, UTF-8. Every text is escaped.
QByteArray RenderHtml(const HtmlReport& report);
// The mark each tone shows before its word.
QString ToneMark(HtmlTone tone);
