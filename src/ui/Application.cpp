#include "Application.h"

#include <QMessageBox>
#include <exception>

namespace
{

std::function<void(const QString&, const QString&)>& BoxHook()
{
    static std::function<void(const QString&, const QString&)> hook;
    return hook;
}

const QString UnknownExceptionMessage = QStringLiteral("Unknown exception");

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    // The window's own handlers are guarded where they are connected; this
    // catches whatever else escapes from the toolkit's dispatch.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowException(UnknownExceptionMessage);
    }
    return false;
}

QString ExceptionText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

void ShowException(const QString& message)
{
    const QString text = ExceptionText(message);
    if (BoxHook()) {
        BoxHook()(ApplicationTitle, text);
        return;
    }
    QMessageBox::critical(nullptr, ApplicationTitle, text);
}

void RunGuarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowException(UnknownExceptionMessage);
    }
}

void SetExceptionBoxHook(std::function<void(const QString& title, const QString& text)> hook)
{
    BoxHook() = std::move(hook);
}
