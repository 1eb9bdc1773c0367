#include "Chromium.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
#include <QStandardPaths>
#include <QUrl>

namespace
{
constexpr int RunMs = 60000;
} // namespace

Chromium::Chromium() = default;

QString Chromium::program()
{
    return QStandardPaths::findExecutable(QStringLiteral("chromium"));
}

bool Chromium::run(const QStringList& args, const QString& html, QByteArray* out, QString* error)
{
    QProcess p;
    // No sandbox: the tests run as root in a container. No first-run work,
    // no extensions, no connection anywhere but the file itself.
    const QStringList common{QStringLiteral("--headless"),
                             QStringLiteral("--no-sandbox"),
                             QStringLiteral("--disable-gpu"),
                             QStringLiteral("--no-first-run"),
                             QStringLiteral("--no-default-browser-check"),
                             QStringLiteral("--disable-extensions"),
                             QStringLiteral("--disable-background-networking"),
                             QStringLiteral("--disable-component-update"),
                             QStringLiteral("--disable-sync"),
                             QStringLiteral("--hide-scrollbars"),
                             QStringLiteral("--user-data-dir=") + profile.path()};
    p.start(program(),
            common + args +
                QStringList{QUrl::fromLocalFile(QFileInfo(html).absoluteFilePath()).toString()});
    if (!p.waitForStarted(RunMs) || !p.waitForFinished(RunMs) || p.exitCode() != 0) {
        *error =
            QStringLiteral("chromium failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (out) *out = p.readAllStandardOutput();
    return true;
}

bool Chromium::screenshot(const QString& html, const QString& png, int width, int height,
                          QString* error)
{
    return run({QStringLiteral("--screenshot=") + png,
                QStringLiteral("--window-size=%1,%2").arg(width).arg(height)},
               html, nullptr, error) &&
           QFileInfo::exists(png);
}

bool Chromium::dumpDom(const QString& html, QString* dom, QString* error)
{
    QByteArray out;
    if (!run({QStringLiteral("--dump-dom")}, html, &out, error)) return false;
    *dom = QString::fromUtf8(out);
    return true;
}

bool Chromium::printToPdf(const QString& html, const QString& pdf, QString* error)
{
    return run({QStringLiteral("--no-pdf-header-footer"), QStringLiteral("--print-to-pdf=") + pdf},
               html, nullptr, error) &&
           QFileInfo::exists(pdf);
}

QSizeF PdfPageSize(const QByteArray& pdf)
{
    static const QRegularExpression box(
        QStringLiteral(R"(/MediaBox\s*\[\s*0\s+0\s+([0-9.]+)\s+([0-9.]+)\s*\])"));
    const QRegularExpressionMatch m = box.match(QString::fromLatin1(pdf));
    if (!m.hasMatch()) return QSizeF();
    return QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
}

int PdfPageCount(const QByteArray& pdf)
{
    static const QRegularExpression page(QStringLiteral(R"(/Type\s*/Page[^s])"));
    return int(QString::fromLatin1(pdf).count(page));
}
