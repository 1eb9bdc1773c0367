#include "PortTrouble.h"

#include "DiagText.h"
#include "PortMap.h"

#include <QFileInfo>

namespace
{

QString NoLinkAdvice(int commNo, Language language)
{
#ifndef Q_OS_WIN
    // A ports folder holds COM1 to COM16 only; the automatic map, and
    // Windows' own list, may go further, and then the numbers that exist say it.
    if (commNo > HighestCommNo && QFileInfo(PortsFolder()).isDir())
        return DiagText(DiagBeyondComMap, language);
#else
    Q_UNUSED(commNo);
#endif
    QStringList names;
    for (const ComPort& port : ComMap()) {
        if (port.state != ComState::NoLink && port.state != ComState::NoDevice)
            names << QStringLiteral("COM%1").arg(port.commNo);
    }
    if (names.isEmpty()) return DiagText(DiagNoComNumberExists, language);
    return DiagText(DiagComNumbersThatExist, language).arg(names.join(QStringLiteral(", ")));
}

} // namespace

PortDiagnosis DiagnoseOpenFailure(const reader::ReaderPort& port, const PortOpenResult& why)
{
    return DiagnoseFailure(ResolvePort(port), why);
}

PortTrouble DescribePortTrouble(const reader::ReaderPort& port, const PortOpenResult& why,
                                Language language)
{
    return DescribePortTrouble(DiagnoseOpenFailure(port, why), language);
}

PortTrouble DescribePortTrouble(const PortDiagnosis& diagnosis, Language language)
{
    PortTrouble trouble;
    trouble.reason = PortErrorName(diagnosis.open.error);
    trouble.text = StateText(diagnosis, language);
    trouble.advice = AdviceText(diagnosis, language);
    trouble.textEnglish = StateText(diagnosis, Language::English);
    trouble.adviceEnglish = AdviceText(diagnosis, Language::English);
    // A COM number that names nothing: the ones that do, or, past the end
    // of the map, how to reach a device beyond it.
    const bool namesNothing = diagnosis.port.state == ComState::NoLink ||
                              diagnosis.port.state == ComState::NoDevice;
    if (diagnosis.port.commNo > 0 && namesNothing && trouble.advice.isEmpty()) {
        trouble.advice = NoLinkAdvice(diagnosis.port.commNo, language);
        trouble.adviceEnglish = NoLinkAdvice(diagnosis.port.commNo, Language::English);
    }
    // A device given by its path has no COM number to point elsewhere: the
    // advice names what was given.
    if (diagnosis.port.commNo == 0 && diagnosis.open.error == PortError::NotSerial) {
        trouble.advice = DiagText(DiagNotSerialGiven, language).arg(diagnosis.port.device);
        trouble.adviceEnglish =
            DiagText(DiagNotSerialGiven, Language::English).arg(diagnosis.port.device);
    }
    return trouble;
}

QString Rs485NotCarriedText(const QString& portName, const Rs485Change& change, Language language)
{
    return DiagText(DiagRs485NotCarried, language)
        .arg(portName, Rs485RequestName(change.request), Rs485FailureWords(change, language));
}

QString DeviceOf(const reader::ReaderPort& port)
{
    return port.isCom() ? ComDevicePath(port.commNo) : port.device;
}
