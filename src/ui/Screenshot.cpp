// nxr300-screenshot <folder>: writes window-en.png, window-gb.png and
// window-big5.png, the window as it opens in each of the three languages, and
// window-reader.png, the window after a scan has found a simulated reader,
// while it reads a card.
// Run it with a throw-away XDG_CONFIG_HOME: it clicks the language buttons,
// which store the language, and links the simulated reader into its ports
// folder.
#include "Application.h"
#include "Beep.h"
#include "MessageTable.h"
#include "Module.h"
#include "SimReader.h"
#include "ui_Module.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

int main(int argc, char* argv[])
{
    FillMessageTable();
    TApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);

    TfrmModule window;
    window.show();
    QApplication::processEvents();

    const struct {
        QPushButton* button;
        const char* file;
    } shots[] = {{window.ui->btnEng, "window-en.png"},
                 {window.ui->btnGB, "window-gb.png"},
                 {window.ui->btnBIG5, "window-big5.png"}};
    int failures = 0;
    for (const auto& shot : shots) {
        shot.button->click();
        window.ui->btnScan->setFocus();
        QApplication::processEvents();
        const QString path = QDir(folder).filePath(QString::fromLatin1(shot.file));
        if (!window.grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failures;
        }
    }
    // Back to the language the run started in is not needed: the settings
    // folder is a temporary one.
    window.ui->btnEng->click();

    // A reader on COM3 at "19200,e,8,1", found by a scan, then a card held to it.
    SetBeepHook([](unsigned, unsigned) {});
    SimOptions options;
    options.com = 3;
    options.id = 7;
    options.serial = "20261216";
    SimReader reader(options);
    QString error;
    if (!reader.start(&error)) {
        std::fprintf(stderr, "cannot start the simulated reader: %s\n", qPrintable(error));
        return 1;
    }
    window.ui->btnScan->click();
    reader.presentCard("00BC614E");
    const QString readerShot = QDir(folder).filePath(QStringLiteral("window-reader.png"));
    bool shotTaken = false;
    QElapsedTimer waited;
    waited.start();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const bool cardShown = window.ui->pnCardID->text().contains(QLatin1String("00BC614E"));
        if (cardShown && !shotTaken) {
            shotTaken = true;
            if (!window.grab().save(readerShot)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(readerShot));
                ++failures;
            }
        }
        // The second click stops the run; without a card in 10 s, give up.
        if (shotTaken || waited.elapsed() > 10000) {
            watch.stop();
            window.ui->btnReadCard->click();
        }
    });
    watch.start(50);
    window.ui->btnReadCard->click();
    if (!shotTaken) {
        std::fprintf(stderr, "no card was shown\n");
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
