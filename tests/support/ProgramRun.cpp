#include "ProgramRun.h"

#include <QJsonDocument>

QJsonObject ProgramRun::json() const
{
    return QJsonDocument::fromJson(out.toUtf8()).object();
}

QJsonObject ProgramRun::lastJsonLine() const
{
    const QStringList lines = outLines();
    return lines.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(lines.last().toUtf8()).object();
}

ProgramRun FinishProgram(QProcess& p, int finishMs)
{
    ProgramRun r;
    if (!p.waitForFinished(finishMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}
