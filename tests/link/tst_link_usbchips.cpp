// The chip a USB serial adapter is named by, from the bus's facts in a fake
// /sys: where a vendor:product pair is shared by several chips, the device
// release tells them apart, as the kernel's driver does.
#include "FakeSystem.h"
#include "UsbAdapters.h"

#include <QTest>

class TestUsbChips : public QObject
{
    Q_OBJECT

  private slots:
    void chipNamed_data();
    void chipNamed();
};

void TestUsbChips::chipNamed_data()
{
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QByteArray>("bcdDevice"); // the file's content; empty: no such file
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("driver");

    // 0403:6001 by release, with the names ftdi_sio gives them.
    QTest::newRow("FTDI 6001 release 0100") << "0403" << "6001" << QByteArray("0100\n") << "SIO"
                                            << "ftdi_sio";
    QTest::newRow("FTDI 6001 release 0200") << "0403" << "6001" << QByteArray("0200\n") << "FT232A"
                                            << "ftdi_sio";
    // What QEMU's emulated adapter reports, and what the kernel detects in it.
    QTest::newRow("FTDI 6001 release 0400") << "0403" << "6001" << QByteArray("0400\n") << "FT232B"
                                            << "ftdi_sio";
    QTest::newRow("FTDI 6001 release 0600") << "0403" << "6001" << QByteArray("0600\n") << "FT232R"
                                            << "ftdi_sio";
    QTest::newRow("FTDI 6001 release 0800") << "0403" << "6001" << QByteArray("0800\n") << "FT232R"
                                            << "ftdi_sio";
    QTest::newRow("FTDI 6001 release 0900") << "0403" << "6001" << QByteArray("0900\n") << "FT232H"
                                            << "ftdi_sio";
    QTest::newRow("FTDI 6001 release 1000") << "0403" << "6001" << QByteArray("1000\n") << "FT-X"
                                            << "ftdi_sio";
    // No release to tell by: the family, never a guess at one chip.
    QTest::newRow("FTDI 6001 without release") << "0403" << "6001" << QByteArray() << "FT232"
                                               << "ftdi_sio";
    QTest::newRow("FTDI 6001 unreadable release") << "0403" << "6001" << QByteArray("zz\n")
                                                  << "FT232" << "ftdi_sio";
    // Pairs that name one chip keep their name, whatever the release.
    QTest::newRow("FTDI 6015") << "0403" << "6015" << QByteArray("1000\n") << "FT230X"
                               << "ftdi_sio";
    QTest::newRow("CH340") << "1a86" << "7523" << QByteArray("0264\n") << "CH340" << "ch341";
}

void TestUsbChips::chipNamed()
{
    QFETCH(QString, vendor);
    QFETCH(QString, product);
    QFETCH(QByteArray, bcdDevice);
    FakeSystem fake;
    fake.addUsbDevice(QStringLiteral("1-2"), vendor, product, QStringLiteral("Maker"),
                      QStringLiteral("Adapter"));
    if (!bcdDevice.isEmpty())
        fake.write(fake.sys() + QStringLiteral("/devices/usb1/1-2/bcdDevice"), bcdDevice);
    fake.addUsbInterface(QStringLiteral("1-2"), 0, QString());

    const QList<UsbSerialAdapter> adapters = UsbSerialAdapters();
    QCOMPARE(adapters.size(), 1);
    QTEST(adapters.first().chip, "chip");
    QTEST(adapters.first().driver, "driver");
}

QTEST_GUILESS_MAIN(TestUsbChips)
#include "tst_link_usbchips.moc"
