// The entry point of nxr300-config. The tool takes no command line.
#include "Application.h"
#include "MessageTable.h"
#include "Module.h"

#include <exception>

int main(int argc, char* argv[])
{
    FillMessageTable();
    TApplication app(argc, argv);
    try {
        // The task bar names the program by this title, in every language.
        QApplication::setApplicationName(ApplicationTitle);
        QGuiApplication::setDesktopFileName(QStringLiteral("example.velta.NXR300Config"));
        TfrmModule window;
        window.show();
        app.exec();
    } catch (const std::exception& e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowException(QStringLiteral("Unknown exception"));
    }
    return 0;
}
