// The options of nxr300 survey, report and enroll, as one member of the
// parser (CliParser::building).
#pragma once

#include <QCommandLineOption>
#include <QList>

struct BuildingOptions {
    BuildingOptions();
    const QCommandLineOption site;   // survey --site FILE
    const QCommandLineOption jobs;   // survey --jobs N
    const QCommandLineOption csv;    // survey, report --csv FILE
    const QCommandLineOption html;   // survey, report --html FILE
    const QCommandLineOption out;    // enroll --out FILE
    const QCommandLineOption repeat; // enroll --repeat
    QList<QCommandLineOption> all() const { return {site, jobs, csv, html, out, repeat}; }
};
