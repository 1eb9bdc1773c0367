#include "SurveyCase.h"

namespace
{

// Loose: the machine decides them, the program must not need them.
constexpr int RunMs = 60000;
constexpr int ServerIdleMs = 10000;
constexpr int FactoryLine = 5;

} // namespace

SurveyCase::SurveyCase(const QString& nxr300, const QString& simProgram) : program(nxr300)
{
    valid = work.isValid() && simCase.storeSettings(1, FactoryLine, QStringLiteral("19200,e,8,1"));
    building =
        std::make_unique<SimBuilding>(simProgram, simCase.config.makePortsDir(), work.path());
    env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), simCase.config.path());
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "QT_LOGGING_RULES"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
}

bool SurveyCase::startBuilding(const QList<BuildingReader>& readers)
{
    QString error;
    if (!building->start(readers, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    return building->writeSite(path(QStringLiteral("site.csv"))) &&
           building->writeLog(path(QStringLiteral("log.csv")));
}

bool SurveyCase::start(QProcess& p, const QStringList& args)
{
    if (!building->waitUntilServersIdle(ServerIdleMs)) return false;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work.path());
    p.start(program, QStringList{QStringLiteral("survey")} + args);
    return p.waitForStarted();
}

ProgramRun SurveyCase::run(const QStringList& args)
{
    QProcess p;
    if (!start(p, args)) return ProgramRun();
    return FinishProgram(p, RunMs);
}
