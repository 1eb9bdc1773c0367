#include "ProvisionWords.h"

#include "ProvisionText.h"
#include "TextForms.h"

QString ProvisionNoteText(const ProvisionNote& note, Language language)
{
    if (note.id < 0) return QString();
    QString text = ProvisionText(ProvisionTextId(note.id), language);
    if (!note.a1.isNull()) text = text.arg(note.a1);
    if (!note.a2.isNull()) text = text.arg(note.a2);
    return text;
}

namespace
{

QString TroubleText(const WorkerEndDetail& detail, Language language)
{
    if (!detail.trouble) return QString();
    return PortTroubleSentence(*detail.trouble, language);
}

} // namespace

QString WorkerEndText(WorkerEnd end, const WorkerEndDetail& detail, Language language)
{
    switch (end) {
    case WorkerEnd::IdsUsedUp:
        return ProvisionText(PtPortIdsUsedUp, language).arg(detail.port, detail.idRanges);
    case WorkerEnd::Swapped:
        return ProvisionText(PtPortSwapped, language)
            .arg(detail.port, detail.otherSerial, detail.serial);
    case WorkerEnd::PortGone:
        return ProvisionText(PtPortGone, language).arg(detail.port, TroubleText(detail, language));
    case WorkerEnd::PortUnusable:
        return ProvisionText(PtPortUnusable, language)
            .arg(detail.port, TroubleText(detail, language));
    case WorkerEnd::None:
    case WorkerEnd::Stopped:
        break;
    }
    return QString();
}
