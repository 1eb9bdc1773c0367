// Why the line failed an operation, as the reader core found it
// (reader::LinkFault), rendered where it is told: in words for people, in
// the language asked for, and as JSON, always English.
#pragma once

#include "Language.h"
#include "ReaderCore.h"

#include <QJsonObject>
#include <QString>

// "COM3: the port vanished during the exchange.", "COM3: the driver refused
// 115200,e,8,1, so the port stayed at its earlier line setting."; empty
// without a fault. port: where it happened, when the fault names no port of
// its own; lineSetting: the line asked for, when the fault could not read
// back what the driver was handed.
QString LinkFaultText(const reader::LinkFault& fault, const reader::ReaderPort& port,
                      const QString& lineSetting, Language language);
// "linkFailure" (port-vanished, line-refused) and, for a refused line,
// "refusedLine"; nothing without a fault.
void AddLinkFaultJson(QJsonObject& json, const reader::LinkFault& fault,
                      const QString& lineSetting);
