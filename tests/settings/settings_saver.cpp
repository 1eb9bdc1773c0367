// A second copy of the tool as far as the settings go: saves one of its
// members again and again, or holds the settings lock until it is killed.
//
//   settings-saver language COUNT   LanguageFlag "L1" .. "L<COUNT>"
//   settings-saver scan COUNT       ScanCommNo 1 .. COUNT
//   settings-saver hold [MS]        takes the lock, says "held", waits until
//                                   killed (or MS milliseconds, then lets go)
//
// The settings file is found through XDG_CONFIG_HOME, as the tool finds it
// (on Windows the registry key of the current user).
#include "Settings.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace
{

// Tries this many times to see its last value stored: a save that could not
// get the lock in time is left out silently, as the tool leaves it out.
constexpr int FinalSaveTries = 10;

struct Member {
    bool language = false;

    void set(int i) const
    {
        if (language) {
            LanguageFlag = QStringLiteral("L%1").arg(i);
        } else {
            ScanCommNo = i;
            ScanBaudRateNo = i % 12;
            ScanBaudRate = QStringLiteral("S%1").arg(i);
        }
    }
    void save() const
    {
        if (language)
            StoreLanguage();
        else
            StoreScanSettings();
    }
    // The value in the file now; 0 when there is none of ours.
    int stored() const
    {
        LoadSettings();
        return language ? LanguageFlag.mid(1).toInt() : ScanCommNo;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if ((args.size() == 2 || args.size() == 3) && args[1] == QLatin1String("hold")) {
        bool timed = false;
        const int holdMs = args.size() == 3 ? args[2].toInt(&timed) : 0;
        if (args.size() == 3 && (!timed || holdMs < 0)) return 2;
#ifdef _WIN32
        // On Windows the settings' lock is a named mutex.
        const HANDLE lock = CreateMutexW(
            nullptr, FALSE, reinterpret_cast<const wchar_t*>(SettingsLockFilePath().utf16()));
        if (!lock || WaitForSingleObject(lock, INFINITE) != WAIT_OBJECT_0) return 1;
        std::printf("held\n");
        std::fflush(stdout);
        if (timed) {
            QThread::msleep(holdMs);
            ReleaseMutex(lock);
            return 0;
        }
        for (;;)
            QThread::sleep(60);
#else
        QLockFile lock(SettingsLockFilePath());
        if (!lock.lock()) return 1;
        std::printf("held\n");
        std::fflush(stdout);
        if (timed) {
            QThread::msleep(holdMs);
            lock.unlock();
            return 0;
        }
        for (;;)
            QThread::sleep(60);
#endif
    }

    bool ok = false;
    const int count = args.size() == 3 ? args[2].toInt(&ok) : 0;
    const bool language = args.value(1) == QLatin1String("language");
    if (!ok || count < 1 || (!language && args.value(1) != QLatin1String("scan"))) {
        std::fprintf(stderr, "usage: settings-saver language|scan COUNT | hold [MS]\n");
        return 2;
    }
    const Member member{language};
    // The member only ever counts up; once a value was seen stored, an older
    // one in the file means that the other copy's save put it back.
    int confirmed = 0;
    int saved = 0;
    for (int i = 1; i < count; ++i) {
        const int now = member.stored();
        if (now < confirmed) {
            std::fprintf(stderr, "lost: %d in the file after %d was stored\n", now, confirmed);
            return 4;
        }
        member.set(i);
        member.save();
        if (member.stored() == i) {
            confirmed = i;
            ++saved;
        }
        // A little air between saves, so that the other copy's saves fall in
        // between, not only on the lock.
        QThread::usleep(QRandomGenerator::global()->bounded(2000));
    }
    for (int tries = 0; tries < FinalSaveTries; ++tries) {
        member.set(count);
        member.save();
        if (member.stored() == count) {
            std::printf("%d of %d saves seen stored\n", saved + 1, count);
            return 0;
        }
    }
    return 3;
}
