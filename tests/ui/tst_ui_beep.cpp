// Beep plays a real tone through ALSA: here into the "file" plugin over a null
// device, set up by a test-only ALSA configuration, and the recording is
// measured.
#include "Beep.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <cstdlib>
#include <vector>

class TestBeep : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void tone_data();
    void tone();
    void noDeviceWaitsTheDuration();
    void hookTakesTheBeep();

  private:
    void useAlsaConfig(const QByteArray& text);

    QTemporaryDir dir;
    QString recording;
    int configNumber = 0;
};

void TestBeep::useAlsaConfig(const QByteArray& text)
{
    // A new file each time, so that ALSA sees a changed configuration.
    const QString path = dir.filePath(QStringLiteral("asound-%1.conf").arg(++configNumber));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName(path));
}

void TestBeep::initTestCase()
{
    QVERIFY(dir.isValid());
    recording = dir.filePath(QStringLiteral("tone.raw"));
    useAlsaConfig("pcm.!default {\n"
                  "    type file\n"
                  "    slave { pcm { type null } }\n"
                  "    file \"" +
                  QFile::encodeName(recording) +
                  "\"\n"
                  "    format \"raw\"\n"
                  "}\n");
}

void TestBeep::tone_data()
{
    QTest::addColumn<unsigned>("frequency");
    QTest::newRow("high") << BeepHighHz;
    QTest::newRow("low") << BeepLowHz;
}

void TestBeep::tone()
{
    QFETCH(unsigned, frequency);
    QFile::remove(recording);
    QElapsedTimer clock;
    clock.start();
    Beep(frequency, BeepMs);
    const qint64 elapsed = clock.elapsed();
    // Like the Windows call it stands for, Beep returns when the tone is over.
    QVERIFY2(elapsed >= 280 && elapsed < 3000, qPrintable(QString::number(elapsed)));

    QFile file(recording);
    QVERIFY2(file.open(QIODevice::ReadOnly), "nothing was played into the ALSA file device");
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes.size() % 2, 0);
    std::vector<int16_t> samples(size_t(bytes.size() / 2));
    memcpy(samples.data(), bytes.constData(), size_t(bytes.size()));

    const double seconds = double(samples.size()) / BeepSampleRate;
    QVERIFY2(qAbs(seconds - 0.300) < 0.010, qPrintable(QString::number(seconds)));

    int crossings = 0;
    int peak = 0;
    int previousSign = 0;
    for (int16_t s : samples) {
        peak = qMax(peak, std::abs(int(s)));
        const int sign = s > 0 ? 1 : (s < 0 ? -1 : 0);
        if (sign != 0) {
            if (previousSign != 0 && sign != previousSign) ++crossings;
            previousSign = sign;
        }
    }
    const double measured = crossings / 2.0 / seconds;
    qInfo("%u Hz tone: %.1f Hz measured over %.1f ms, peak %d", frequency, measured, seconds * 1000,
          peak);
    QVERIFY2(qAbs(measured - frequency) < frequency * 0.03,
             qPrintable(QStringLiteral("%1 Hz").arg(measured)));
    // Audible, and never clipped.
    QVERIFY2(peak > 3000 && peak < 32000, qPrintable(QString::number(peak)));
    // Faded in and out: no click at either end.
    QVERIFY(std::abs(int(samples.front())) < 500);
    QVERIFY(std::abs(int(samples.back())) < 500);
}

void TestBeep::noDeviceWaitsTheDuration()
{
    useAlsaConfig("pcm.!default {\n"
                  "    type hw\n"
                  "    card 63\n"
                  "}\n");
    QFile::remove(recording);
    QElapsedTimer clock;
    clock.start();
    Beep(BeepLowHz, BeepMs);
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= 280 && elapsed < 3000, qPrintable(QString::number(elapsed)));
    QVERIFY(!QFile::exists(recording));
}

void TestBeep::hookTakesTheBeep()
{
    QList<QPair<unsigned, unsigned>> heard;
    SetBeepHook([&heard](unsigned hz, unsigned ms) { heard.append({hz, ms}); });
    QFile::remove(recording);
    Beep(BeepHighHz, BeepMs);
    SetBeepHook({});
    QCOMPARE(heard.size(), 1);
    QCOMPARE(heard.first().first, 1000u);
    QCOMPARE(heard.first().second, 300u);
    // Nothing reached the sound device.
    QVERIFY(!QFile::exists(recording));
}

QTEST_GUILESS_MAIN(TestBeep)
#include "tst_ui_beep.moc"
