// The ports as JSON for scripts: stable names beside the texts, always in
// English.
#include "NetPortTexts.h"
#include "PortTexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace
{

// Scripts read the same words whatever language people's texts are in.
constexpr Language JsonLanguage = Language::English;

QString IgnoredReasonName(IgnoredReason reason)
{
    switch (reason) {
    case IgnoredReason::NotComName:
        return QStringLiteral("not-com-name");
    case IgnoredReason::OutOfRange:
        return QStringLiteral("out-of-range");
    case IgnoredReason::NotLink:
        return QStringLiteral("not-link");
    }
    return QString();
}

// Optional values in the JSON: always the key, null when there is nothing.
QJsonValue OrNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonObject PortJson(const PortDiagnosis& d)
{
    QJsonObject o;
    o[QStringLiteral("commNo")] = d.port.commNo;
    o[QStringLiteral("port")] = ComName(d);
    o[QStringLiteral("link")] = OrNull(d.port.link);
    o[QStringLiteral("linkTarget")] = OrNull(d.port.link.isEmpty() ? QString() : d.port.target);
    o[QStringLiteral("device")] = OrNull(d.port.device);
    o[QStringLiteral("state")] = PortStateName(d.open.error);
    o[QStringLiteral("stateText")] = StateText(d, JsonLanguage);
    o[QStringLiteral("advice")] = AdviceText(d, JsonLanguage);
    o[QStringLiteral("osError")] = OrNull(d.open.osText);
    o[QStringLiteral("opened")] = d.opened;
    o[QStringLiteral("staleExclusiveFlag")] = d.open.staleExclusive;
    o[QStringLiteral("rs485")] = d.rs485 ? QJsonValue(Rs485ModeText(*d.rs485)) : QJsonValue();
    QJsonObject info;
    info[QStringLiteral("name")] = d.info.name;
    info[QStringLiteral("driver")] = d.info.driver;
    info[QStringLiteral("vendorId")] = d.info.vendorId;
    info[QStringLiteral("productId")] = d.info.productId;
    info[QStringLiteral("manufacturer")] = d.info.manufacturer;
    info[QStringLiteral("product")] = d.info.product;
    info[QStringLiteral("serial")] = d.info.serial;
    info[QStringLiteral("usbPath")] = d.info.usbPath;
    info[QStringLiteral("byId")] = d.info.byId;
    info[QStringLiteral("pseudoTerminal")] = d.info.pseudoTerminal;
    o[QStringLiteral("info")] = info;
    o[QStringLiteral("what")] = d.port.state == ComState::Network ? NetworkWhatText(d, JsonLanguage)
                                                                  : WhatText(d.info, JsonLanguage);
    o[QStringLiteral("network")] = OrNull(NetworkKindName(d.port));
    QJsonArray holders;
    for (const ProcessRef& p : d.holders)
        holders.append(
            QJsonObject{{QStringLiteral("pid"), p.pid}, {QStringLiteral("name"), p.name}});
    o[QStringLiteral("holders")] = holders;
    o[QStringLiteral("lockFile")] = OrNull(d.open.lockFile);
    if (d.access.known) {
        o[QStringLiteral("access")] = QJsonObject{
            {QStringLiteral("owner"), d.access.owner},
            {QStringLiteral("group"), d.access.group},
            {QStringLiteral("mode"),
             QStringLiteral("%1").arg(d.access.mode, 4, 8, QLatin1Char('0'))},
            {QStringLiteral("userInGroup"), d.access.userListedInGroup},
            {QStringLiteral("processHasGroup"), d.access.processHasGroup},
        };
    } else {
        o[QStringLiteral("access")] = QJsonValue(QJsonValue::Null);
    }
    return o;
}

QJsonObject LeftOutJson(const LeftOutPort& port)
{
    QJsonObject o;
    o[QStringLiteral("device")] = port.device;
    o[QStringLiteral("reason")] =
        port.reason == LeftOutReason::Console ? QStringLiteral("console") : QStringLiteral("login");
    o[QStringLiteral("pid")] = port.pid > 0 ? QJsonValue(port.pid) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("program")] = port.pid > 0 ? OrNull(port.program) : QJsonValue();
    o[QStringLiteral("stateText")] = LeftOutText(port, JsonLanguage);
    o[QStringLiteral("advice")] = LeftOutAdvice(port, JsonLanguage);
    return o;
}

QJsonObject AdapterJson(const AdapterDiagnosis& d)
{
    const UsbSerialAdapter& a = d.adapter;
    QJsonObject o;
    o[QStringLiteral("usbPath")] = a.busPath;
    o[QStringLiteral("vendorId")] = a.vendorId;
    o[QStringLiteral("productId")] = a.productId;
    o[QStringLiteral("chip")] = a.chip;
    o[QStringLiteral("driver")] = a.driver;
    o[QStringLiteral("manufacturer")] = OrNull(a.manufacturer);
    o[QStringLiteral("product")] = OrNull(a.product);
    o[QStringLiteral("serial")] = OrNull(a.serial);
    QJsonArray interfaces;
    for (const UsbSerialInterface& i : a.interfaces)
        interfaces.append(
            QJsonObject{{QStringLiteral("name"), i.name}, {QStringLiteral("driver"), i.driver}});
    o[QStringLiteral("interfaces")] = interfaces;
    o[QStringLiteral("state")] = AdapterProblemName(d.problem);
    o[QStringLiteral("stateText")] = AdapterStateText(d, JsonLanguage);
    o[QStringLiteral("advice")] = AdapterAdvice(d, JsonLanguage);
    o[QStringLiteral("pid")] =
        d.brltty.pid > 0 ? QJsonValue(d.brltty.pid) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("tty")] = OrNull(d.tty);
    o[QStringLiteral("problemCode")] = a.problemCode != 0 ? QJsonValue(qint64(a.problemCode))
                                                         : QJsonValue(QJsonValue::Null);
    return o;
}

} // namespace

QByteArray PortsJson(const PortsReport& report)
{
    QJsonArray ports;
    for (const PortDiagnosis& d : report.ports)
        ports.append(PortJson(d));
    QJsonArray leftOut;
    for (const LeftOutPort& port : report.leftOut)
        leftOut.append(LeftOutJson(port));
    QJsonArray adapters;
    for (const AdapterDiagnosis& d : report.adapters)
        adapters.append(AdapterJson(d));
    QJsonArray ignored;
    for (const IgnoredEntry& e : report.folder.ignored)
        ignored.append(QJsonObject{{QStringLiteral("name"), e.name},
                                   {QStringLiteral("reason"), IgnoredReasonName(e.reason)},
                                   {QStringLiteral("text"), IgnoredText(e, JsonLanguage)}});
    QJsonObject top;
    top[QStringLiteral("source")] =
        report.fromPortsFolder ? QStringLiteral("ports-folder") : QStringLiteral("automatic");
    // Windows has no ports folder and no device groups: null and none.
    top[QStringLiteral("portsFolder")] = OrNull(report.portsFolder);
    top[QStringLiteral("portsFolderEmpty")] = report.folder.exists && report.folder.comLinks == 0;
    top[QStringLiteral("ignored")] = ignored;
    top[QStringLiteral("probed")] = report.probed;
    top[QStringLiteral("user")] = OrNull(report.user);
    top[QStringLiteral("userGroups")] = QJsonArray::fromStringList(report.userGroups);
    top[QStringLiteral("ports")] = ports;
    top[QStringLiteral("leftOut")] = leftOut;
    top[QStringLiteral("adapters")] = adapters;
    return QJsonDocument(top).toJson(QJsonDocument::Compact) + '\n';
}
