// The values the reader's operations take and give, with one home below the
// reader core: which port, the output mode, a line setting by its text or its
// index, the reader's ID, the factory settings. Qt Core only, so that the command line's parser, the
// provisioning log and the settings take them without the port.
#pragma once

#include "CommandSet.h"
#include "LineSettings.h"

#include <QString>

#include <optional>

namespace reader
{

// The port an operation talks through: COMn of the machine's port map, or a
// device named by its path or a serial server's URL (commNo 0). What a COM
// number stands for is the port map's to say (ResolvePort, PortMap.h).
struct ReaderPort {
    int commNo = 0;
    QString device;

    static ReaderPort com(int n) { return ReaderPort{n, QString()}; }
    static ReaderPort path(const QString& device) { return ReaderPort{0, device}; }
    bool isCom() const { return device.isEmpty(); }
    // "COM3", or the device path.
    QString name() const;
};

// The output mode as the reader reports it in the "A00A" reply: one digit
// each, -1 for a character that is no digit or is missing.
struct OutputMode {
    int mode = -1;    // 0 Wiegand, 1 RS485
    int wiegand = -1; // 0 Wiegand 26, 1 Wiegand 34, 2 Wiegand 42
    int rs485 = -1;   // 0 RS485 24, 1 RS485 32, 2 RS485 40
};

// The line setting at an index of BaudRateList, or an empty text for an index
// outside its twelve entries.
QString LineSettingText(int index);
// The index of a mode text in BaudRateList, or -1.
int LineSettingIndex(const QString& modeText);

// A line setting with one identity: the mode text a port is opened with, its
// index in BaudRateList (-1 for a text outside the list, such as a stored one
// the tool does not offer) and the settings the text names (none for a text
// that cannot be read). Made from either the index or the text, so the two
// never disagree.
class LineSetting
{
  public:
    LineSetting() = default;
    // The list's entry; an index outside the list gives an empty text.
    static LineSetting ofIndex(int index);
    // Any mode text, as stored or given; its index when it is an entry.
    static LineSetting ofText(const QString& text);

    const QString& text() const { return modeText; }
    int index() const { return listIndex; }
    // The settings the text names; none for a text that cannot be read.
    std::optional<LineSettings> settings() const;

    bool operator==(const LineSetting& o) const { return modeText == o.modeText; }
    bool operator!=(const LineSetting& o) const { return !(*this == o); }

  private:
    QString modeText;
    int listIndex = -1;
};

// A reader's ID: the value 0-99 that the reader answers "A00B" with and a
// setting command carries, with its two-digit text ("07"), the one way the
// log, the live lines, the messages and the commands write it. Made from the
// value or from a text as it came (a reply's field, the window's ID panel),
// so that the two never disagree: a text that is not two decimal digits is
// kept as it came, to be shown so, and has no value (-1).
class ReaderId
{
  public:
    ReaderId() = default; // none: no text, value -1
    // 0..99 as two digits; any other number gives none.
    static ReaderId ofValue(int id);
    // A text as received or typed, kept as it is.
    static ReaderId ofText(const QByteArray& text);

    int value() const { return id; }
    bool known() const { return id >= 0; }
    const QByteArray& text() const { return digits; }
    QString shown() const { return QString::fromLatin1(digits); }
    // An ID a reader may be given: two digits, 01 to 99.
    bool settable() const { return id >= MinReaderId && id <= MaxReaderId; }

    bool operator==(const ReaderId& o) const { return id == o.id && digits == o.digits; }
    bool operator!=(const ReaderId& o) const { return !(*this == o); }

  private:
    QByteArray digits;
    int id = -1;
};

// The factory values, as they are shown and as the commands carry them.
constexpr int FactoryId = 1;
constexpr int FactoryLineSetting = DefaultLineSetting; // "19200,e,8,1"
constexpr OutputMode FactoryMode{0, 0, 1};

} // namespace reader
