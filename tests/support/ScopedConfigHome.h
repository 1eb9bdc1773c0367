// XDG_CONFIG_HOME pointed at a folder of the test's own for the life of the
// object. The settings file and the ports folder both live under it, so that
// no test reads or writes the user's. On destruction the variable is put back
// as it was found: its old value, or no variable at all.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class ScopedConfigHome
{
  public:
    // A fresh, empty temporary folder, removed again at the end.
    ScopedConfigHome();
    // A folder the caller names (it need not exist).
    explicit ScopedConfigHome(const QString& path);
    ~ScopedConfigHome();
    ScopedConfigHome(const ScopedConfigHome&) = delete;
    ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

    bool isValid() const { return !home.isEmpty(); }
    QString path() const { return home; }
    // <path>/VELTA/ports, the folder whose COMn links define the ports.
    QString portsDir() const;
    // The same, created if it is missing.
    QString makePortsDir() const;
    // <path>/VELTA/ReaderConfig.json, where the settings are kept.
    QString settingsPath() const;

  private:
    void enter();

    std::unique_ptr<QTemporaryDir> dir;
    QString home;
    bool hadValue = false;
    QByteArray oldValue;
};
