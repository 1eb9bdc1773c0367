// A program run as a child process by a test: how it ended and what it wrote.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

struct ProgramRun {
    int exitCode = -1;
    // Also true for a program that did not end in time (it is killed).
    bool crashed = true;
    QString out;
    QString err;

    QStringList outLines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QStringList errLines() const { return err.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // Standard output as one JSON document.
    QJsonObject json() const;
    // The last line of standard output as JSON: the end of a run that writes
    // one object per line.
    QJsonObject lastJsonLine() const;
};

// Waits up to finishMs for the started process to end, kills it when it does
// not, and collects its exit and both outputs (as UTF-8).
ProgramRun FinishProgram(QProcess& p, int finishMs);
