// nxr300 scan and info as a typed result (what the scan found, or what the
// search met when it found nothing), and its two renderings: the lines in
// the language asked for and the JSON of docs/man/nxr300.1.scd.
#pragma once

#include "CliResults.h"
#include "PortMap.h"
#include "PortReport.h"
#include "PortTrouble.h"
#include "ReaderScan.h"

struct ScanCommandResult {
    QString command; // "scan", "info"
    reader::ScanResult scan;

    // What was asked: one port (--port, or info's), info's port and line,
    // the stored-settings check first, the one port a search walked, a
    // search that kept to one line setting, a find to be saved.
    bool onePort = false;
    std::optional<reader::ReaderPort> infoPort;
    reader::LineSetting infoLine;
    bool storedCheck = false;
    reader::ReaderPort storedPort;
    std::optional<reader::ReaderPort> onlyPort;
    bool oneLineSetting = false;
    bool storeFound = false;

    // What the search met: why the stored port did not open, the ports it
    // opened, met and the line settings it asked at.
    std::optional<PortTrouble> storedTrouble;
    int portsOpened = 0;
    QStringList portsMet;
    QList<int> linesTried;
    // After a search of several ports that found nothing: the ports that
    // exist but did not open, the USB adapters without a port, the ports
    // folder, the ports of the map beyond the search.
    QList<PortDiagnosis> unusable;
    QList<AdapterDiagnosis> adapters;
    PortsFolderState folder;
    QString folderPath;
    QList<ComPort> beyond;
    // The information read could not open the port again: why.
    std::optional<PortTrouble> infoTrouble;
};

// For NotFound, Incomplete and Complete; a port that did not open and a
// stop are told as every command tells them.
CliLines ScanLines(const ScanCommandResult& result, Language language);
QJsonObject ScanJson(const ScanCommandResult& result);
