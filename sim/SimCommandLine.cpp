#include "SimCommandLine.h"

namespace
{

bool ToNumber(const QString& text, int* value)
{
    bool ok = false;
    *value = text.toInt(&ok, 10);
    return ok;
}

SimRequest Failed(const QString& message)
{
    SimRequest r;
    r.action = SimRequest::Action::Error;
    r.text = message;
    return r;
}

const char* const ReadersHelp =
    "Readers queued on several ports, from FILE: one a line, \"PORT SERIAL ID LINE MODE "
    "[idle=MS] [FAULT...]\" (PORT COMn or n, LINE 0-11, idle=MS this reader's own "
    "--unplug-after-idle, FAULT as --fault; # starts a comment; a field in double quotes "
    "keeps its blanks and #). The first "
    "of each port is plugged in at start, each next one after the one before was unplugged. Not "
    "with the options of the single reader.";
const char* const IdleHelp =
    "A queued reader that has had a frame at its own speed and then none for MS milliseconds is "
    "unplugged; its "
    "port stays, empty (default 0: only on \"unplug N\" typed on standard input).";
const char* const GapHelp = "The next reader of a port's queue is plugged in MS milliseconds "
                            "after the one before was unplugged (default 0).";
const char* const StateHelp =
    "Write every reader's state (port, serial, ID, line, mode, version, waiting, plugged or "
    "unplugged) to FILE as JSON, whole, whenever it changes and at the end.";

} // namespace

SimCommandLine::SimCommandLine()
    : helpOption({QStringLiteral("h"), QStringLiteral("help")},
                 QStringLiteral("Shows this help and the fault names.")),
      portsOption(
          QStringLiteral("ports"),
          QStringLiteral("The ports folder (default: %1).").arg(SimReader::defaultPortsDir()),
          QStringLiteral("DIR")),
      comOption(QStringLiteral("com"), QStringLiteral("The reader's port number (default 1)."),
                QStringLiteral("N")),
      lineOption(
          QStringLiteral("line"),
          QStringLiteral("Line-setting index 0-11 (default 5, 19200 baud). A pseudo-terminal "
                         "carries no parity, so this reader answers at the speed of its line "
                         "setting whatever parity the tool sets: one at \"9600,e,8,1\" also "
                         "answers at \"9600,n,8,1\", which a real reader would not."),
          QStringLiteral("INDEX")),
      idOption(QStringLiteral("id"), QStringLiteral("Reader ID 0-99 (default 1)."),
               QStringLiteral("N")),
      serialOption(QStringLiteral("serial"),
                   QStringLiteral("Serial number, 8 characters (default 12345678)."),
                   QStringLiteral("TEXT")),
      versionOption(QStringLiteral("version"), QStringLiteral("Version text (default 03.20-01)."),
                    QStringLiteral("TEXT")),
      modeOption(
          QStringLiteral("mode"),
          QStringLiteral("Output mode, Wiegand format, RS485 format: three digits (default 001)."),
          QStringLiteral("DDD")),
      cardOption(QStringLiteral("card"),
                 QStringLiteral("A card number (8 hex digits) held to the reader; may repeat."),
                 QStringLiteral("HEX")),
      cardEveryOption(
          QStringLiteral("card-every"),
          QStringLiteral("Hold a new card to the reader every MS milliseconds, numbered "
                         "00000001, 00000002 and on; each is taken away when the next comes."),
          QStringLiteral("MS")),
      emptyOption(QStringLiteral("empty"),
                  QStringLiteral("Another port COM<N> with no reader on it; may repeat."),
                  QStringLiteral("N")),
      faultOption(
          QStringLiteral("fault"),
          QStringLiteral("A fault, NAME[:ARG][@COMMAND][*TIMES]: only for commands starting with "
                         "COMMAND, only for the first TIMES replies; may repeat."),
          QStringLiteral("FAULT")),
      qemuTraceOption(
          QStringLiteral("qemu-trace"),
          QStringLiteral("The reader is the far end of QEMU's emulated USB serial adapter "
                         "(-chardev serial,path=<the reader's pty>): take the line the guest set "
                         "from QEMU's log FILE (-trace 'usb_serial_set_*' -D FILE), parity "
                         "included, and answer only at the reader's whole line setting; nothing "
                         "while the log has told no line."),
          QStringLiteral("FILE")),
      readersOption(QStringLiteral("readers"), QLatin1String(ReadersHelp), QStringLiteral("FILE")),
      idleOption(QStringLiteral("unplug-after-idle"), QLatin1String(IdleHelp),
                 QStringLiteral("MS")),
      gapOption(QStringLiteral("plug-gap"), QLatin1String(GapHelp), QStringLiteral("MS")),
      stateOption(QStringLiteral("state"), QLatin1String(StateHelp), QStringLiteral("FILE"))
{
    parser.setApplicationDescription(QStringLiteral(
        "A simulated NXR300 card reader on a pseudo-terminal, linked as COM<N> "
        "into the ports folder. Card numbers typed on standard input, one per "
        "line, are held to the reader (with --readers: to the one on the first "
        "port; \"unplug N\" unplugs the reader on COM<N>); for the single reader, "
        "\"fault NAME[:ARG][@COMMAND][*TIMES]\" switches a fault on and \"faults off\" "
        "ends them all. Every frame received and sent is logged on standard output. "
        "Ends on SIGINT or SIGTERM and removes its links."));
    parser.addOptions({helpOption, portsOption, comOption, lineOption, idOption, serialOption,
                       versionOption, modeOption, cardOption, cardEveryOption, emptyOption,
                       faultOption, qemuTraceOption, readersOption, idleOption, gapOption,
                       stateOption});
}

SimRequest SimCommandLine::read(const QStringList& arguments)
{
    if (!parser.parse(arguments)) return Failed(parser.errorText());
    if (parser.isSet(helpOption)) {
        SimRequest r;
        r.action = SimRequest::Action::Help;
        r.text = parser.helpText() + QStringLiteral("\nFaults:\n") + SimReader::faultHelp() +
                 QStringLiteral("\nExample: --fault no-answer@A00C*1 leaves the first "
                                "A00C unanswered.\n");
        return r;
    }
    if (!parser.positionalArguments().isEmpty())
        return Failed(QStringLiteral("unexpected argument \"%1\"")
                          .arg(parser.positionalArguments().constFirst()));
    return request();
}

bool SimCommandLine::readNumber(const QCommandLineOption& option, int* out) const
{
    if (!parser.isSet(option)) return true;
    return ToNumber(parser.value(option), out);
}

SimRequest SimCommandLine::request() const
{
    SimRequest r;
    SimOptions& o = r.options;
    if (parser.isSet(portsOption)) o.portsDir = parser.value(portsOption);
    if (!readNumber(comOption, &o.com)) return Failed(QStringLiteral("--com needs a number"));
    if (!readNumber(lineOption, &o.line))
        return Failed(QStringLiteral("--line needs a number 0-11"));
    if (!readNumber(idOption, &o.id)) return Failed(QStringLiteral("--id needs a number 0-99"));
    if (!readNumber(cardEveryOption, &o.cardEveryMs))
        return Failed(QStringLiteral("--card-every needs a number of milliseconds"));
    if (parser.isSet(serialOption)) o.serial = parser.value(serialOption).toLatin1();
    if (parser.isSet(versionOption)) o.version = parser.value(versionOption).toLatin1();
    if (parser.isSet(modeOption)) o.mode = parser.value(modeOption).toLatin1();
    for (const QString& c : parser.values(cardOption))
        o.cards.append(c.toLatin1());
    for (const QString& e : parser.values(emptyOption)) {
        int n = 0;
        if (!ToNumber(e, &n)) return Failed(QStringLiteral("--empty needs a number"));
        o.emptyPorts.append(n);
    }
    for (const QString& f : parser.values(faultOption)) {
        SimFault fault;
        QString error;
        if (!SimReader::parseFault(f, &fault, &error)) return Failed(error);
        o.faults.append(fault);
    }
    QString error;
    if (!SimReader::checkOptions(o, &error)) return Failed(error);
    r.useQemuTrace = parser.isSet(qemuTraceOption);
    if (r.useQemuTrace) r.qemuTrace = parser.value(qemuTraceOption);
    if (parser.isSet(readersOption) || parser.isSet(stateOption) || parser.isSet(idleOption) ||
        parser.isSet(gapOption))
        return fleetRequest(r);
    return r;
}

SimRequest SimCommandLine::fleetRequest(SimRequest r) const
{
    SimFleetOptions& f = r.fleet;
    f.portsDir = r.options.portsDir;
    f.emptyPorts = r.options.emptyPorts;
    f.stateFile = parser.value(stateOption);
    if (!readNumber(idleOption, &f.unplugAfterIdleMs))
        return Failed(QStringLiteral("--unplug-after-idle needs a number of milliseconds"));
    if (!readNumber(gapOption, &f.plugGapMs))
        return Failed(QStringLiteral("--plug-gap needs a number of milliseconds"));
    if (r.useQemuTrace) return Failed(QStringLiteral("--qemu-trace serves one reader alone"));
    if (parser.isSet(readersOption)) {
        for (const QCommandLineOption* own :
             {&comOption, &lineOption, &idOption, &serialOption, &versionOption, &modeOption,
              &cardOption, &cardEveryOption, &faultOption}) {
            if (parser.isSet(*own))
                return Failed(QStringLiteral("--%1 is for a single reader; with --readers the "
                                             "file gives each reader")
                                  .arg(own->names().constLast()));
        }
        QString error;
        if (!SimFleet::readReadersFile(parser.value(readersOption), &f.readers, &error))
            return Failed(error);
    } else {
        SimOptions one = r.options;
        one.emptyPorts.clear();
        f.readers = {one};
    }
    QString error;
    if (!SimFleet::checkOptions(f, &error)) return Failed(error);
    r.useFleet = true;
    return r;
}
