// The present USB devices as Windows' configuration manager tells them, for
// the USB serial adapters Windows cannot use. The system calls sit behind
// one seam, so that a test hands in a device list of its own.
#pragma once

#include <QList>
#include <QString>

#include <functional>

struct UsbDeviceNode {
    QString instanceId; // "USB\VID_1A86&PID_7523\5&2A3B4C5D&0&2"
    QString hardwareId; // the first hardware ID: "USB\VID_1A86&PID_7523&REV_0264"
    QString description; // as Device Manager names the device: "USB-SERIAL CH340"
    QString manufacturer;
    QString service; // the driver service; empty while no driver is installed
    bool hasProblem = false;
    unsigned long problemCode = 0; // CM_PROB_*, when hasProblem
};

// The present devices whose instance ID names a USB vendor and product,
// through SetupAPI's device list and CM_Get_DevNode_Status; nothing is opened
// or changed.
QList<UsbDeviceNode> SystemUsbDevices();
// Test seam: the list the adapters are read from; an empty function puts the
// system's own back.
void SetUsbDeviceSource(std::function<QList<UsbDeviceNode>()> source);
