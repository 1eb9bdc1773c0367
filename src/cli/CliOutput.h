// Where the command line's words go: results on standard output, failures,
// hints and progress on standard error; JSON instead of words on request.
#pragma once

#include <QJsonObject>
#include <QString>

class CliOutput
{
  public:
    CliOutput(bool json, bool quiet);

    bool json() const { return jsonMode; }
    bool quiet() const { return quietMode; }

    // A result line on standard output; left out with --json and --quiet.
    void line(const QString& text);
    // A failure: "nxr300: text" on standard error, always.
    void error(const QString& text);
    // A hint on standard error; left out with --quiet.
    void note(const QString& text);
    // Text as it is on standard output, whatever the mode.
    void raw(const QString& text);
    // One line of JSON on standard output, flushed.
    void jsonLine(const QJsonObject& object);
    // A card as it is read: on standard output at once, flushed; false when
    // standard output has gone (a closed pipe).
    bool data(const QString& text);

    // The progress line, redrawn in place, only while standard error is a
    // terminal and --quiet is not given.
    bool showsProgress() const { return progressOn; }
    void progress(const QString& text);
    void endProgress();

    // Whether writing to standard output has failed.
    bool outputGone() const { return stdoutGone; }

  private:
    bool write(int fd, const QString& text);

    bool jsonMode;
    bool quietMode;
    bool progressOn;
    bool progressShown = false;
    bool stdoutGone = false;
};
