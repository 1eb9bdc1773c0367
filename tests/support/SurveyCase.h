// What the tests of nxr300 survey share: a simulated building in a settings
// folder of the test's own (COM1 stored at the factory's 19200,e,8,1), its
// site file and provisioning log written beside it, and nxr300 run against
// it as a child process in the English of C.UTF-8.
#pragma once

#include "ProgramRun.h"
#include "SimBuilding.h"
#include "SimReaderCase.h"

#include <QProcess>
#include <QTemporaryDir>

#include <memory>

class SurveyCase
{
  public:
    SurveyCase(const QString& program, const QString& simProgram);
    bool isValid() const { return valid; }
    QString path(const QString& name) const { return work.filePath(name); }
    // Only these readers, in a building of their own; site.csv and log.csv
    // written for them.
    bool startBuilding(const QList<BuildingReader>& readers);
    // "nxr300 survey args" started in the work folder once the serial
    // server has let go of every device; false when it did not start.
    bool start(QProcess& p, const QStringList& args);
    ProgramRun run(const QStringList& args);

    QTemporaryDir work;
    SimReaderCase simCase;
    std::unique_ptr<SimBuilding> building;
    QProcessEnvironment env;

  private:
    QString program;
    bool valid = false;
};
