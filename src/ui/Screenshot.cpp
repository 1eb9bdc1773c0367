// nxr300-screenshot <folder>: writes window-en.png, window-gb.png and
// window-big5.png, the window as it opens in each of the three languages.
// Run it with a throw-away XDG_CONFIG_HOME: it clicks the language buttons,
// which store the language.
#include "Application.h"
#include "MessageTable.h"
#include "Module.h"
#include "ui_Module.h"

#include <QDir>
#include <QPixmap>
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
    return failures == 0 ? 0 : 1;
}
