// What every test against the simulated reader needs: a settings folder of its
// own (XDG_CONFIG_HOME, with the ports folder made), the stored settings
// written into the real settings file there, the simulated reader started with
// its links in that ports folder, and what it received read back. The reader
// core, nxr300's program tests, the operations' harness and the benchmarks
// build on it; it knows nothing of the link, the settings module or the window.
#pragma once

#include "ScopedConfigHome.h"
#include "SimReader.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <initializer_list>
#include <memory>

class SimReaderCase
{
  public:
    SimReaderCase();
    ~SimReaderCase(); // the reader goes before the folder
    SimReaderCase(const SimReaderCase&) = delete;
    SimReaderCase& operator=(const SimReaderCase&) = delete;

    bool isValid() const { return config.isValid(); }
    QString portsDir() const { return config.portsDir(); }
    QString settingsPath() const { return config.settingsPath(); }

    // Writes the settings file as the tool keeps it: the port, the line-setting
    // index and its text (any text: a test may store one the tool rejects), and
    // the language when one is given. A program that has loaded the settings
    // already must load them again.
    bool storeSettings(int commNo, int lineIndex, const QString& lineSetting,
                       const QString& language = QString());
    QJsonObject storedSettings() const; // empty when there is no file or no object in it
    QByteArray settingsFile() const;    // the bytes; empty when there is none

    // Starts the simulated reader on options with its links in portsDir().
    // parity: where a reader in this process learns the parity the tool set.
    bool startReader(SimOptions options, SimReader::ParitySource parity = {});
    bool hasReader() const { return sim != nullptr; }
    SimReader& reader() { return *sim; }
    // The command texts the reader received, in order; none without a reader.
    QList<QByteArray> commands() const;

    ScopedConfigHome config;

  private:
    std::unique_ptr<SimReader> sim;
};

// A fault by name, for onlyCommand (empty: every command), times replies
// (-1: for ever), with its argument (-1: the fault's default).
SimFault Fault(const char* name, const QByteArray& onlyCommand, int times = -1, int arg = -1);

// Command texts as the reader's log holds them.
QList<QByteArray> Commands(std::initializer_list<const char*> texts);
