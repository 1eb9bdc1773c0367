// The JSON keys the manual lists for a command under JSON OUTPUT, and the
// keys a program printed, as dotted paths ("expected.id", "readers[].serial"),
// so that a test compares the two both ways.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

// The "- *key* (type): ..." items of "## command" under "# JSON OUTPUT" of
// the scdoc source at path; empty when there is no such section.
QSet<QString> ManualKeys(const QString& path, const QString& command);
// Every key of o, objects in it and objects in its arrays, into seen.
void NoteKeys(const QJsonObject& o, const QString& prefix, QSet<QString>& seen);
// What differs, for a failure message.
QString DescribeKeys(const QSet<QString>& manual, const QSet<QString>& seen);
// Each line of out as a JSON object (an empty one for a line that is none).
QList<QJsonObject> JsonLines(const QString& out);
