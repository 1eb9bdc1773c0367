// The application object: an exception that escapes an event handler is shown
// in an error box and the event loop goes on.
#pragma once

#include <QApplication>
#include <QString>
#include <functional>

// The application title: the task bar entry and the title of the error box.
// It carries no version and stays in English.
inline const QString ApplicationTitle = QStringLiteral("VELTA NXR300 Reader Config");

class TApplication : public QApplication
{
    Q_OBJECT

  public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// The text of the error box: the message with a full stop added when its last
// character's code is higher than the full stop's ("Disk full" becomes
// "Disk full.", "Done." and "Bad (" stay as they are).
QString ExceptionText(const QString& message);

// Shows an exception's message in the error box: a stop icon, the application
// title, the message with the full-stop rule applied.
void ShowException(const QString& message);
// Runs a handler; an exception that escapes it is shown by ShowException.
void RunGuarded(const std::function<void()>& handler);

// Test seam: while set, ShowException hands title and text to the hook instead
// of opening the modal box.
void SetExceptionBoxHook(std::function<void(const QString& title, const QString& text)> hook);
