// What the fuzz targets share: the check of an invariant, and a folder for
// the files a target writes on every run.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

// The line of the invariant that broke goes to standard error, then abort(),
// which libFuzzer reports with the input.
inline void Require(bool ok, int line = __builtin_LINE(), const char* file = __builtin_FILE())
{
    if (ok) return;
    std::fprintf(stderr, "invariant broken at %s:%d\n", file, line);
    std::abort();
}

// A fresh folder, on a memory file system where there is one; it lives as
// long as the target.
inline QTemporaryDir* FuzzWorkFolder(const char* name)
{
    const QString pattern = QStringLiteral("nxr-fuzz-%1-XXXXXX").arg(QLatin1String(name));
    const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                             ? QStringLiteral("/dev/shm/") + pattern
                             : QDir::tempPath() + QLatin1Char('/') + pattern;
    auto* folder = new QTemporaryDir(base);
    Require(folder->isValid());
    return folder;
}

inline void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Require(file.write(bytes) == bytes.size());
}
