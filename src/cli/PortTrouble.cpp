/*
 * Turns a failed attempt to open a reader's port into a reason, a text and advice: the port is
 * first described as a ComPort, then diagnosed together with the open result, and the diagnosis is
 * put into words.
 */
#include "PortTrouble.h"

#include "CliText.h"
#include "NetUrl.h"
#include "PortMap.h"

PortDiagnosis DiagnoseOpenFailure(const reader::ReaderPort& port, const PortOpenResult& why)
{
    ComPort comPort;
    if (port.isCom()) {
        comPort = ResolveComPort(port.commNo);
    } else {
        // A path has no entry to resolve, so its state is judged from its form alone; commNo is
        // not set on this branch.
        comPort.state = LooksLikeNetUrl(port.device) ? ComState::Network : ComState::Device;
        comPort.device = port.device;
    }
    return DiagnoseFailure(comPort, why);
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
    // The English words are filled in for any language, so a caller can pass them on beside the
    // shown ones, as ProvisionWorker does.
    trouble.textEnglish = StateText(diagnosis, Language::English);
    trouble.adviceEnglish = AdviceText(diagnosis, Language::English);
    // A device given by its path has no COM number to point elsewhere: the
    // advice names what was given.
    if (diagnosis.port.commNo == 0 && diagnosis.open.error == PortError::NotSerial) {
        trouble.advice = CliText(TextNotSerialGiven, language).arg(diagnosis.port.device);
        trouble.adviceEnglish =
            CliText(TextNotSerialGiven, Language::English).arg(diagnosis.port.device);
    }
    return trouble;
}

QString DeviceOf(const reader::ReaderPort& port)
{
    return port.isCom() ? ComDevicePath(port.commNo) : port.device;
}
