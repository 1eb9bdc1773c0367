// The site file of nxr300 survey: CSV written by hand or by a spreadsheet,
// one reader a line, "place,port[,serial][,id][,mode][,line]", in the
// dialects the provisioning plan takes.
#pragma once

#include "Survey.h"

#include <QList>
#include <QString>

#include <variant>

namespace survey
{

// The forms a line may take, for the message about one that is none.
QString SiteLineForms();

// The site's ports in the file's order, or "file:line: why (forms)". A
// header line whose first field is "place", "name" or "location" (any
// case) may come first; blank lines, lines of empty fields and lines
// starting with # are skipped. The port is COMn, a device path or a URL; the
// serial 8 characters; the ID 1-99; the mode as set-mode takes it; the line
// setting quoted ("9600,n,8,1") or its index. A port given twice (also as
// two names of one device) and a file without a reader are errors.
std::variant<QList<SurveyTarget>, QString> ReadSiteFile(const QString& path);

// The name of the first port that names a device named before it (COM3 and
// the path it links to), or an empty text.
QString PortNamedTwice(const QList<SurveyTarget>& targets);

} // namespace survey
