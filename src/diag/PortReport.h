// The port diagnosis: for each COM number, the device, what it is, whether it
// can be opened and, when not, why and what the user can do.
//
// Texts (states and advice) come from the message table in the current
// language; the JSON also carries stable names for scripts.
#pragma once

#include "Comm.h"
#include "DeviceInfo.h"
#include "PortMap.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct PortDiagnosis {
    ComPort port;
    PortOpenResult open; // error None: the port could be opened
    DeviceInfo info;
    QList<ProcessRef> holders; // for a held port: who, where the system shows it
    DeviceAccess access;       // for a forbidden port: owner, group, the user's groups
};

// Tries to open COMn's device (and closes it again at once) and finds out why
// it could not be opened. Nothing is written to the device and its line
// settings stay as they are.
PortDiagnosis DiagnosePort(const ComPort& port);
// Completes what an opening that failed already found (from LastOpenResult()).
PortDiagnosis DiagnoseFailure(const ComPort& port, const PortOpenResult& open);

struct PortsReport {
    bool fromPortsFolder = false;
    QString portsFolder;
    QList<PortDiagnosis> ports;
    QList<LeftOutPort> leftOut; // serial devices the automatic map leaves out
};
// The whole COM map of this moment, each port tried.
PortsReport DiagnoseAllPorts();

// The state in words: "free", "no permission", "held by minicom (PID 4711)".
QString StateText(const PortDiagnosis& d);
// What to do, or an empty text when there is nothing to do.
QString AdviceText(const PortDiagnosis& d);
// Why the automatic map leaves a device out, and how to use it anyway.
QString LeftOutText(const LeftOutPort& port);
QString LeftOutAdvice(const LeftOutPort& port);

// What the device is: driver, USB ids and strings, its stable name.
QString WhatText(const DeviceInfo& info);

// A table with one line per port: COM, device, what it is, state, advice.
QString PortsTable(const PortsReport& report);
// The same as a JSON document for scripts.
QByteArray PortsJson(const PortsReport& report);

// The text of the message panel's tooltip after a scan that met ports which
// exist but could not be opened: one line per port with its reason and
// advice; empty for an empty list.
QString FailedPortsText(const QList<PortDiagnosis>& failed);
