// Where the command line's words go: results on standard output; failures,
// hints and progress on standard error; JSON instead of words on request.
// Words for people are in the locale's language and written in its character
// set; JSON is in English and UTF-8.
#pragma once

#include "Language.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

class CliOutput
{
  public:
    CliOutput(bool json, bool quiet, Language language);

    bool json() const { return jsonMode; }
    bool quiet() const { return quietMode; }
    // The language of the words for people; JSON is always English.
    Language language() const { return wordsLanguage; }

    // A result line on standard output; left out with --json (the JSON
    // carries it), never with --quiet.
    void line(const QString& text);
    // A failure: "nxr300: text" on standard error, always.
    void error(const QString& text);
    // A hint or a step under way ("Set Reader ID = 05") on standard error;
    // left out with --quiet.
    void note(const QString& text);
    // Text as it is on standard output, whatever the mode.
    void raw(const QString& text);
    // One line of JSON on standard output.
    void jsonLine(const QJsonObject& object);
    // A card as it is read: on standard output at once; false when standard
    // output takes no more.
    bool data(const QString& text);

    // The progress line, redrawn in place, only while standard error is a
    // terminal and --quiet is not given.
    bool showsProgress() const { return progressOn; }
    void progress(const QString& text);
    // Several progress lines at once, redrawn in place as a block. Each line
    // is cut to the terminal's width as it is now, less one column: a line
    // that wrapped would leave a stale row behind at the next redraw.
    void progressLines(const QStringList& lines);
    void endProgress();
    // Whether the terminal's width changed since the progress was drawn: then
    // it is to be drawn again, to the new width.
    bool progressWidthChanged() const;
    // The terminal's bell, where the progress shows.
    void bell();

    // Whether standard output takes no more: its writing failed, or a stop
    // signal cut a blocked write short.
    bool outputGone() const { return stdoutGone; }
    // Why writing failed (errno); 0 when it did not, or a stop signal cut it.
    int outputError() const { return stdoutError; }

  private:
    bool write(int fd, const QByteArray& bytes);
    QString clearProgressText(int columns) const;

    bool jsonMode;
    bool quietMode;
    Language wordsLanguage;
    bool progressOn;
    int progressShownLines = 0;
    QList<int> progressShownWidths; // the columns each shown line takes
    int progressColumns = 0;        // the terminal's width when drawn; 0 unknown
    bool stdoutGone = false;
    int stdoutError = 0;
};
