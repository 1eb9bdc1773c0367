#include "ManualKeys.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>

QSet<QString> ManualKeys(const QString& path, const QString& command)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype json = text.indexOf(QLatin1String("\n# JSON OUTPUT\n"));
    const qsizetype from = text.indexOf(QStringLiteral("\n## %1\n").arg(command), json);
    const qsizetype to = text.indexOf(QRegularExpression(QStringLiteral("\n#+ ")), from + 1);
    QSet<QString> keys;
    if (json < 0 || from < 0) return keys;
    static const QRegularExpression item(QStringLiteral("^- \\*([A-Za-z0-9.\\[\\]]+)\\* \\("));
    for (const QString& line : text.mid(from, to - from).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = item.match(line);
        if (m.hasMatch()) keys.insert(m.captured(1));
    }
    return keys;
}

void NoteKeys(const QJsonObject& o, const QString& prefix, QSet<QString>& seen)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        seen.insert(prefix + it.key());
        if (it.value().isObject()) NoteKeys(it.value().toObject(), prefix + it.key() + '.', seen);
        if (!it.value().isArray()) continue;
        for (const QJsonValue& e : it.value().toArray()) {
            if (e.isObject())
                NoteKeys(e.toObject(), prefix + it.key() + QStringLiteral("[]."), seen);
        }
    }
}

QString DescribeKeys(const QSet<QString>& manual, const QSet<QString>& seen)
{
    return QStringLiteral("printed, not in the manual: %1; in the manual, not printed: %2")
        .arg(QStringList((seen - manual).values()).join(' '),
             QStringList((manual - seen).values()).join(' '));
}

QList<QJsonObject> JsonLines(const QString& out)
{
    QList<QJsonObject> objects;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        objects << QJsonDocument::fromJson(line.toUtf8()).object();
    return objects;
}
