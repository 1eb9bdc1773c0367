#include "ProvisionProgram.h"

#include "SimFleetProgram.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>

#include <csignal>

namespace
{
constexpr int StartMs = 10000;
}

int ComNumber(const QString& port)
{
    static const QRegularExpression com(QStringLiteral("^COM([0-9]{1,3})$"));
    const QRegularExpressionMatch m = com.match(port);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

ProvisionProgram::ProvisionProgram(const QString& nxr300, const QProcessEnvironment& env)
    : program(nxr300)
{
    process.setProcessEnvironment(env);
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    QObject::connect(&process, &QProcess::finished, [this] {
        if (onChange) onChange();
    });
}

ProvisionProgram::~ProvisionProgram()
{
    QObject::disconnect(&process, nullptr, nullptr, nullptr);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

ProvisionProgram::Reaction ProvisionProgram::unplugAfterEachReader(SimFleetProgram& sim)
{
    return [&sim](const ProvisionEvent& e) {
        if (e.name() == QLatin1String("reader")) sim.unplug(ComNumber(e.port()));
    };
}

bool ProvisionProgram::start(const QStringList& args)
{
    clock.start();
    process.start(program, args);
    return process.waitForStarted(StartMs);
}

void ProvisionProgram::readLines()
{
    const QByteArray chunk = process.readAllStandardOutput();
    allOut += QString::fromUtf8(chunk);
    pending += chunk;
    qsizetype nl;
    while ((nl = pending.indexOf('\n')) >= 0) {
        const QByteArray line = pending.left(nl);
        pending.remove(0, nl + 1);
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            notJson.append(QString::fromUtf8(line));
            continue;
        }
        ProvisionEvent e;
        e.json = doc.object();
        e.atMs = clock.elapsed();
        seen.append(e);
        if (react) react(e);
    }
    if (onChange) onChange();
}

bool ProvisionProgram::waitForEvent(const Match& match, int timeoutMs)
{
    int checked = 0;
    auto found = [&] {
        for (; checked < seen.size(); ++checked) {
            if (match(seen.at(checked))) return true;
        }
        return false;
    };
    if (process.state() == QProcess::NotRunning) readLines();
    if (found()) return true;
    QEventLoop loop;
    bool ok = false;
    onChange = [&] {
        if (found()) {
            ok = true;
            loop.quit();
        } else if (process.state() == QProcess::NotRunning) {
            loop.quit();
        }
    };
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning) loop.exec();
    onChange = nullptr;
    return ok || found();
}

bool ProvisionProgram::waitForEvent(const QString& name, int timeoutMs)
{
    return waitForEvent([&name](const ProvisionEvent& e) { return e.name() == name; }, timeoutMs);
}

void ProvisionProgram::sendSignal(int signal)
{
    if (process.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(process.processId()), signal);
}

ProgramRun ProvisionProgram::finish(int timeoutMs)
{
    ProgramRun r;
    if (process.state() != QProcess::NotRunning) {
        QEventLoop loop;
        onChange = [&] {
            if (process.state() == QProcess::NotRunning) loop.quit();
        };
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        onChange = nullptr;
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        readLines();
        r.out = allOut;
        r.err = QString::fromUtf8(process.readAllStandardError());
        return r; // crashed stays true
    }
    readLines();
    r.crashed = process.exitStatus() != QProcess::NormalExit;
    r.exitCode = process.exitCode();
    r.out = allOut;
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
}

QList<ProvisionEvent> ProvisionProgram::eventsNamed(const QString& name) const
{
    QList<ProvisionEvent> named;
    for (const ProvisionEvent& e : seen) {
        if (e.name() == name) named.append(e);
    }
    return named;
}
