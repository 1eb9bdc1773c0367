/*
 * Turns a link fault into a translated sentence or into JSON fields. Both forms get the refused
 * line from one helper, so the words and the JSON name the same setting, and a fault of kind None
 * adds nothing to either.
 */
#include "CliLinkFault.h"

#include "CliText.h"

namespace
{

QString RefusedLineOf(const reader::LinkFault& fault, const QString& lineSetting)
{
    return fault.lineSetting.isEmpty() ? lineSetting : fault.lineSetting;
}

} // namespace

QString LinkFaultText(const reader::LinkFault& fault, const reader::ReaderPort& port,
                      const QString& lineSetting, Language language)
{
    // A COM number above 0 or a device path is enough for the fault's own port to be named; with
    // neither, the caller's port supplies the name.
    const bool named = fault.port.commNo > 0 || !fault.port.device.isEmpty();
    const QString where = (named ? fault.port : port).name();
    switch (fault.kind) {
    case reader::LinkFault::Kind::PortVanished:
        return CliText(TextPortVanished, language).arg(where);
    case reader::LinkFault::Kind::LineRefused:
        return CliText(TextLineRefused, language).arg(where, RefusedLineOf(fault, lineSetting));
    case reader::LinkFault::Kind::None:
        break;
    }
    return QString();
}

void AddLinkFaultJson(QJsonObject& json, const reader::LinkFault& fault, const QString& lineSetting)
{
    switch (fault.kind) {
    case reader::LinkFault::Kind::PortVanished:
        json.insert(QStringLiteral("linkFailure"), QStringLiteral("port-vanished"));
        break;
    case reader::LinkFault::Kind::LineRefused:
        json.insert(QStringLiteral("linkFailure"), QStringLiteral("line-refused"));
        json.insert(QStringLiteral("refusedLine"), RefusedLineOf(fault, lineSetting));
        break;
    case reader::LinkFault::Kind::None:
        break;
    }
}
