// nxr300's arguments read into a request without starting the program: what
// each list of arguments asks for, or the usage error and its exit code.
#include "CliArguments.h"
#include "CliCommandTable.h"
#include "CliText.h"
#include "CliValues.h"
#include "ExitCodes.h"
#include "ProvisionText.h"

#include <QHash>
#include <QRegularExpression>
#include <QTest>

namespace
{

// The request in one line: the action and command, then every value that
// differs from what no option gives.
QString Described(const CliInvocation& i)
{
    // The words come out in the order of the checks below, not in the order the arguments were
    // typed, so the strings in request_data() must follow this order. A field with a check here
    // that gets set unasked adds a word and fails its row; a new field of the request stays unseen
    // by the rows until it gets a check of its own.
    QStringList parts;
    switch (i.action) {
    case CliInvocation::Action::Help:
        parts << QStringLiteral("help");
        break;
    case CliInvocation::Action::Version:
        parts << QStringLiteral("version");
        break;
    // A request to run adds no word, so that "scan" is described as plain "scan", while help for
    // the same command becomes "help scan".
    case CliInvocation::Action::Run:
        break;
    }
    // The command is null when none was named: --help alone gives just "help".
    if (i.command) parts << QString::fromLatin1(i.command->name);
    const CliRequest& r = i.request;
    // A request as no arguments would leave it. Count, time-out and lost-after are compared with
    // it, so this test repeats none of their default numbers. A value typed that equals its
    // default leaves no word, so a row has to give a different one to show that the option was
    // read.
    const CliRequest none;
    if (r.port) parts << QStringLiteral("port=") + r.port->name();
    // This is the index that --line selects, counted apart from i.lineIndex below, which is the
    // argument of set-line. The two get different words, "line=" and "set-line=", so a value
    // stored in the wrong place fails its row.
    if (r.lineIndex) parts << QStringLiteral("line=%1").arg(*r.lineIndex);
    if (r.allSpeeds) parts << QStringLiteral("all-speeds");
    if (r.noSave) parts << QStringLiteral("no-save");
    if (r.count != none.count) parts << QStringLiteral("count=%1").arg(r.count);
    if (r.timeoutSeconds != none.timeoutSeconds)
        parts << QStringLiteral("timeout=%1").arg(r.timeoutSeconds);
    // "csv" and "cards-json" tell the card format, and "json" further down tells the invocation's
    // own flag. With two words for JSON a row can check that --json and --format json each set
    // both.
    if (r.format == CardFormat::Csv) parts << QStringLiteral("csv");
    if (r.format == CardFormat::Json) parts << QStringLiteral("cards-json");
    if (r.showTime) parts << QStringLiteral("time");
    if (r.probe) parts << QStringLiteral("probe");
    if (r.lostAfterPolls != none.lostAfterPolls)
        parts << QStringLiteral("lost-after=%1").arg(r.lostAfterPolls);
    QStringList ports;
    for (const reader::ReaderPort& port : r.ports)
        ports << port.name();
    if (!ports.isEmpty()) parts << QStringLiteral("ports=") + ports.join(QLatin1Char(','));
    if (r.allPorts) parts << QStringLiteral("all-ports");
    if (!r.ids.isEmpty()) {
        QStringList ids;
        for (const reader::ReaderId& id : r.ids)
            ids << QString::number(id.value());
        parts << QStringLiteral("ids=") + ids.join(QLatin1Char(','));
    }
    if (!r.planPath.isEmpty()) parts << QStringLiteral("plan=") + r.planPath;
    if (!r.logPath.isEmpty()) parts << QStringLiteral("log=") + r.logPath;
    // The same word as for i.mode below, but from another source: this one is what provision's
    // --mode asks for, the other is the argument of set-mode. The command's name at the front
    // tells the two apart.
    if (r.targetMode) parts << QStringLiteral("mode=") + OutputModeName(*r.targetMode);
    if (r.allowSocketLine) parts << QStringLiteral("allow-socket-line");
    if (i.readerId) parts << QStringLiteral("id=%1").arg(i.readerId->value());
    if (i.lineIndex) parts << QStringLiteral("set-line=%1").arg(*i.lineIndex);
    if (i.mode) parts << QStringLiteral("mode=") + OutputModeName(*i.mode);
    if (i.json) parts << QStringLiteral("json");
    if (i.quiet) parts << QStringLiteral("quiet");
    if (i.trace) parts << QStringLiteral("trace");
    return parts.join(QLatin1Char(' '));
}

// An option as typed with a value it takes: "--count 2", "--time".
QStringList Typed(const QCommandLineOption& option)
{
    // Keyed by the option's name without dashes. Each value has to be one the parser accepts,
    // because ownOptionTaken() expects the request to be read without an error. An option that
    // takes a value and is not listed gets "1" below, so a new option for which "1" is no valid
    // value needs an entry here.
    static const QHash<QString, QString> values{
        {"port", "COM3"},     {"line", "9600,n,8,1"}, {"rs485", "on"},      {"count", "2"},
        {"timeout", "5"},     {"format", "csv"},      {"lost-after", "4"},  {"ids", "1-3"},
        {"plan", "plan.csv"}, {"mode", "wiegand26"},  {"log", "a.csv"},     {"site", "site.csv"},
        {"jobs", "4"},        {"csv", "out.csv"},     {"html", "out.html"}, {"out", "cards.csv"}};
    // The last of the option's names is the one typed, while the rows look options up by the
    // first. For an option with a single name both are the same.
    const QString name = option.names().constLast();
    QStringList typed{QStringLiteral("--") + name};
    // An empty value name marks a switch. Nothing may follow a switch here: a separate word would
    // be read as an argument of the command, not as the switch's value.
    if (!option.valueName().isEmpty()) typed << values.value(name, QStringLiteral("1"));
    return typed;
}

// The command with its argument and what it needs besides the option under
// test to be a whole request (provision its IDs, survey its ports, report
// its log); --keep-rs485 needs --rs485 and one --port.
QStringList WholeRequest(const CommandInfo& command, const QString& option)
{
    // A command that has an argument name but no entry here would be given an empty string as its
    // argument, so a new command with an argument needs a value in this table. For set-id the list
    // becomes "set-id 5".
    static const QHash<QString, QString> arguments{
        {"set-id", "5"}, {"set-line", "2"}, {"set-mode", "wiegand26"}};
    QStringList args{QString::fromLatin1(command.name)};
    if (command.argumentName) args << arguments.value(args.constFirst());
    const QString name = args.constFirst();
    // The options that already give survey its ports, so that --site is not added beside them.
    // "site" is in the list because Typed() adds it, and "keep-rs485" because the last step below
    // adds --port COM3.
    const QStringList namingPorts{"port", "all-ports", "site", "keep-rs485"};
    // Added even when --ids is the option under test. The list then holds it twice, with the same
    // value 1-3 that Typed() gives, so it makes no difference which of the two is used. The same
    // goes for report and its --log a.csv.
    if (name == QLatin1String("provision")) args << QStringList{"--ids", "1-3"};
    if (name == QLatin1String("survey") && !namingPorts.contains(option))
        args << QStringList{"--site", "site.csv"};
    if (name == QLatin1String("report")) args << QStringList{"--log", "a.csv"};
    if (option == QLatin1String("keep-rs485"))
        args << QStringList{"--rs485", "on", "--port", "COM3"};
    return args;
}

// The arguments read as nxr300 reads its own, the messages in English.
std::variant<CliInvocation, CliUsageError> Read(const QStringList& args)
{
    // A new parser for each call, so that nothing parsed for one row can reach the next.
    CliParser parser(Commands());
    // The program's name goes first, as in argv, so the rows list just what follows it. The empty
    // list of the row "nothing" is therefore read as "nxr300" alone.
    return ReadRequest(parser, QStringList{QStringLiteral("nxr300")} + args, Language::English);
}

// The program's options, which every command takes.
bool ProgramOption(const QCommandLineOption& option)
{
    // Any of the option's names may match, so an option that also has a short form is still found
    // by its long one. These two must be left out of the rows below: "set-id --help" is a request
    // for help, not an error.
    return option.names().contains(QStringLiteral("help")) ||
           option.names().contains(QStringLiteral("version"));
}

// Every command refuses every option it does not take, with the one message.
void AddOptionNotHereRows()
{
    const CliParser parser(Commands());
    // The rows come from the command table and the parser, so a new command or option is covered
    // without a change here. Each command is made whole first, which leaves the added option as
    // the one thing to refuse. For ports and --port the arguments are "ports --port COM3" and the
    // message "--port does not go with ports".
    for (const CommandInfo& command : Commands()) {
        for (const QCommandLineOption& option : parser.options()) {
            const QString name = option.names().constFirst();
            if (ProgramOption(option) || command.takes(name)) continue;
            QTest::addRow("%s --%s", command.name, qPrintable(name))
                << WholeRequest(command, QString()) + Typed(option)
                << QStringLiteral("--%1 does not go with %2")
                       .arg(name, QLatin1String(command.name));
        }
    }
}

} // namespace

// Qt Test calls the slot whose name ends in _data first, then runs the slot of the same name once
// for each row it added; messagesInTheLanguage() has no such partner and runs once. The class
// holds no state and the tests build their own parsers, so the slots do not depend on their order.
// Renaming a slot without its partner separates the test from its rows.
class TestCliRequest : public QObject
{
    Q_OBJECT

  private slots:
    void request_data();
    void request();
    void usageError_data();
    void usageError();
    void messagesInTheLanguage();
    void ownOptionTaken_data();
    void ownOptionTaken();
    void commandHelpListsItsOptions_data();
    void commandHelpListsItsOptions();
    void textWithAdvice_data();
    void textWithAdvice();
    void counted_data();
    void counted();
    void shellWord_data();
    void shellWord();
};

void TestCliRequest::request_data()
{
    // The column names are what QFETCH looks up in request(), by name and type. A bare string
    // literal streamed into a row is stored as a QString, which is why the second column can be
    // written without a conversion.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("request");

    QTest::newRow("scan") << QStringList{"scan"} << "scan";
    QTest::newRow("scan, all speeds, not saved, quiet, traced")
        << QStringList{"scan", "--all-speeds", "--no-save", "--quiet", "--trace"}
        << "scan all-speeds no-save quiet trace";
    QTest::newRow("set-line not saved")
        << QStringList{"set-line", "2", "--no-save"} << "set-line no-save set-line=2";
    QTest::newRow("factory not saved") << QStringList{"factory", "--no-save"} << "factory no-save";
    // Two values are brought to one form while reading: the port "com3" becomes COM3, and the line
    // setting "9600,n,8,1" becomes its index, 2.
    QTest::newRow("info on a port at a line setting")
        << QStringList{"info", "--port", "com3", "--line", "9600,n,8,1"} << "info port=COM3 line=2";
    QTest::newRow("a device path")
        << QStringList{"info", "--port=/dev/ttyUSB0"} << "info port=/dev/ttyUSB0";
    QTest::newRow("a serial server's URL")
        << QStringList{"info", "--port", "rfc2217://10.1.2.3:4001"}
        << "info port=rfc2217://10.1.2.3:4001";
    // The argument is read as a number, so the leading zero is gone from the result.
    QTest::newRow("set-id") << QStringList{"set-id", "07"} << "set-id id=7";
    QTest::newRow("set-line by index") << QStringList{"set-line", "11"} << "set-line set-line=11";
    QTest::newRow("set-mode") << QStringList{"set-mode", "rs485-32"} << "set-mode mode=rs485-32";
    QTest::newRow("read-cards, every option")
        << QStringList{"read-cards", "--count", "3",      "--timeout",    "2.5",
                       "--format",   "csv",     "--time", "--lost-after", "5"}
        << "read-cards count=3 timeout=2.5 csv time lost-after=5";
    // This row and the next two hold --json and --format json to the same result, with both the
    // card format and the flag set, and show that --json sets the card format for ports too.
    QTest::newRow("read-cards --format json means --json")
        << QStringList{"read-cards", "--format", "json"} << "read-cards cards-json json";
    QTest::newRow("read-cards --json means the JSON format")
        << QStringList{"read-cards", "--json"} << "read-cards cards-json json";
    QTest::newRow("ports --probe --json")
        << QStringList{"ports", "--probe", "--json"} << "ports cards-json probe json";
    // With --port given twice, the list keeps both in the order typed and the single port holds
    // the last, /dev/ttyUSB0. The IDs keep their order as well: "7,1-3" becomes 7,1,2,3 and is not
    // sorted, so the order in which they are listed survives the reading.
    QTest::newRow("provision, every option but the plan")
        << QStringList{"provision",    "--ids",        "7,1-3",  "--port",   "com1",
                       "--port",       "/dev/ttyUSB0", "--mode", "rs485-32", "--line",
                       "9600,n,8,1",   "--count",      "4",      "--log",    "bench.csv",
                       "--all-speeds", "--json"}
        << "provision port=/dev/ttyUSB0 line=2 all-speeds count=4 cards-json "
           "ports=COM1,/dev/ttyUSB0 ids=7,1,2,3 log=bench.csv mode=rs485-32 json";
    // With --all-ports neither the single port nor the list of ports is filled; the flag alone
    // stands for them.
    QTest::newRow("provision by a plan on every port")
        << QStringList{"provision", "--plan", "plan.csv", "--all-ports"}
        << "provision all-ports plan=plan.csv";
    // One --port fills both the single port and the list, so the URL appears twice in the
    // description.
    QTest::newRow("provision through a raw TCP port, its line changed by hand")
        << QStringList{"provision",
                       "--ids",
                       "1-3",
                       "--port",
                       "socket://127.0.0.1:7000",
                       "--line",
                       "9600,n,8,1",
                       "--allow-socket-line"}
        << "provision port=socket://127.0.0.1:7000 line=2 ports=socket://127.0.0.1:7000 "
           "ids=1,2,3 allow-socket-line";
    QTest::newRow("provision by a plan and a pool")
        << QStringList{"provision", "--plan", "plan.csv", "--ids", "10-12", "--port", "COM2"}
        << "provision port=COM2 ports=COM2 ids=10,11,12 plan=plan.csv";
    QTest::newRow("--help") << QStringList{"--help"} << "help";
    QTest::newRow("help COMMAND") << QStringList{"help", "scan"} << "help scan";
    // Without --help, "set-id" alone is the error "set-id needs N", as a row of usageError_data()
    // shows. Asking for help has to win over that check.
    QTest::newRow("COMMAND --help, its values unchecked")
        << QStringList{"set-id", "--help"} << "help set-id";
    QTest::newRow("--version") << QStringList{"--version"} << "version";
    QTest::newRow("help before version") << QStringList{"-h", "-v"} << "help";
}

void TestCliRequest::request()
{
    QFETCH(QStringList, args);
    QFETCH(QString, request);
    // The result needs a name of its own, since the pointer taken from it below points into it.
    const auto reading = Read(args);
    const auto* error = std::get_if<CliUsageError>(&reading);
    // Has to come before std::get, which throws if the variant holds an error. On failure the
    // macro leaves the function and shows the parser's message, which tells more than a failed
    // comparison would.
    QVERIFY2(!error, error ? qPrintable(error->message) : "");
    QCOMPARE(Described(std::get<CliInvocation>(reading)), request);
}

void TestCliRequest::usageError_data()
{
    // The messages are compared whole, so a change of wording in the program, down to its
    // punctuation, has to be made here too.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    QTest::newRow("nothing") << QStringList{} << "a command is needed";
    QTest::newRow("an option nothing is near")
        << QStringList{"scan", "--fast"} << "unknown option \"--fast\"";
    // A suggestion is made when a known name is close: "--prob" and "--timout" each lack one
    // letter. The row above, "--fast", has no such neighbour and must get the message without a
    // guess.
    QTest::newRow("a typo of an option")
        << QStringList{"ports", "--prob"} << "unknown option \"--prob\": did you mean \"--probe\"?";
    QTest::newRow("an option misspelt")
        << QStringList{"read-cards", "--timout", "3"}
        << "unknown option \"--timout\": did you mean \"--timeout\"?";
    QTest::newRow("a short option unknown") << QStringList{"scan", "-x"} << "unknown option \"-x\"";
    QTest::newRow("an option without its value")
        << QStringList{"info", "--port"} << "--port needs COMn|PATH|URL";
    QTest::newRow("a switch given a value")
        << QStringList{"scan", "--quiet=yes"} << "--quiet takes no value";
    QTest::newRow("names with probe")
        << QStringList{"ports", "--names", "--probe"} << "--names and --probe do not go together";
    QTest::newRow("a typo of a command")
        << QStringList{"sacn"} << "unknown command \"sacn\": did you mean \"scan\"?";
    QTest::newRow("no command near")
        << QStringList{"frobnicate"} << "unknown command \"frobnicate\"";
    QTest::newRow("help with two commands")
        << QStringList{"help", "scan", "info"} << "unexpected argument \"info\"";
    QTest::newRow("an option of another command")
        << QStringList{"info", "--all-speeds"} << "--all-speeds does not go with info";
    QTest::newRow("--no-save with a command that saves nothing")
        << QStringList{"set-id", "4", "--no-save"} << "--no-save does not go with set-id";
    QTest::newRow("ports takes no port")
        << QStringList{"ports", "--port", "COM1"} << "--port does not go with ports";
    // Two options not here: the one named is the one always named, an
    // option of few commands before --no-save, and that before the port's.
    QTest::newRow("two options not here, the port's named last")
        << QStringList{"ports", "--port", "COM1", "--count", "3"}
        << "--count does not go with ports";
    // --line is typed before --no-save, yet --no-save is named. --log belongs to report and makes
    // the request whole, so it plays no part in the error.
    QTest::newRow("two options not here, --no-save before the port's")
        << QStringList{"report", "--line", "2", "--no-save", "--log", "a.csv"}
        << "--no-save does not go with report";
    QTest::newRow("set-id without its value") << QStringList{"set-id"} << "set-id needs N";
    QTest::newRow("an argument too many")
        << QStringList{"scan", "now"} << "unexpected argument \"now\"";
    QTest::newRow("a port that is none")
        << QStringList{"info", "--port", "COM0"}
        << "unknown port \"COM0\": give COM1 to COM255, a device path or rfc2217://host:port";
    QTest::newRow("all speeds and one line setting")
        << QStringList{"scan", "--all-speeds", "--line", "5"}
        << "--all-speeds and --line do not go together";
    QTest::newRow("no cards") << QStringList{"read-cards", "--count", "0"}
                              << "--count needs a whole number from 1 up, not \"0\"";
    // Qt's conversion from text to a number accepts "inf", and infinity is above 0, so a check for
    // a positive number alone would let it through.
    QTest::newRow("an endless time-out")
        << QStringList{"read-cards", "--timeout", "inf"}
        << "--timeout needs a number of seconds above 0, not \"inf\"";
    QTest::newRow("a format that is none") << QStringList{"read-cards", "--format", "xml"}
                                           << "--format must be text, csv or json, not \"xml\"";
    QTest::newRow("--json with csv") << QStringList{"read-cards", "--json", "--format", "csv"}
                                     << "--json and --format do not go together";
    QTest::newRow("never lost")
        << QStringList{"read-cards", "--lost-after", "0"}
        << "--lost-after needs a whole number of polls from 1 up, not \"0\"";
    QTest::newRow("provision without IDs or a plan")
        << QStringList{"provision", "--port", "COM1"}
        << "provision needs the IDs to hand out: --ids RANGES, --plan FILE, or both";
    // The range overlaps the valid IDs, but the list is refused as a whole instead of being cut
    // down to 1-3. The next row does the same at the upper end, where 90-100 passes 99 by one.
    QTest::newRow("provision, ID 0")
        << QStringList{"provision", "--ids", "0-3"}
        << "--ids needs reader IDs from 1 to 99 such as 1-40 or 1-10,20-29, each once, not \"0-3\"";
    QTest::newRow("provision, ID 100") << QStringList{"provision", "--ids", "90-100"}
                                       << "--ids needs reader IDs from 1 to 99 such as 1-40 or "
                                          "1-10,20-29, each once, not \"90-100\"";
    // 3 already lies within 1-5, so a repeat is found across the parts of the list and not just
    // between equal parts.
    QTest::newRow("provision, an ID twice") << QStringList{"provision", "--ids", "1-5,3"}
                                            << "--ids needs reader IDs from 1 to 99 such as 1-40 "
                                               "or 1-10,20-29, each once, not \"1-5,3\"";
    QTest::newRow("provision, a range without an end")
        << QStringList{"provision", "--ids", "1-"}
        << "--ids needs reader IDs from 1 to 99 such as 1-40 or 1-10,20-29, each once, not \"1-\"";
    QTest::newRow("provision, no readers")
        << QStringList{"provision", "--ids", "1-3", "--count", "0"}
        << "--count needs a whole number from 1 up, not \"0\"";
    QTest::newRow("provision, every port and one")
        << QStringList{"provision", "--ids", "1-3", "--all-ports", "--port", "COM1"}
        << "--all-ports and --port do not go together";
    // The two spellings differ in case and name the same port. The repeat is found after both have
    // become COM1, which is also how the message writes it.
    QTest::newRow("provision, a port twice")
        << QStringList{"provision", "--ids", "1-3", "--port", "COM1", "--port", "com1"}
        << "port COM1 is given twice: one worker talks to each port";
    // The same message as for set-mode further down, so a change to the list of modes touches both
    // rows.
    QTest::newRow("provision, a mode that is none")
        << QStringList{"provision", "--ids", "1-3", "--mode", "wiegand99"}
        << "unknown output mode \"wiegand99\": give one of wiegand26, wiegand34, wiegand42, "
           "rs485-24, rs485-32, rs485-40, or three digits (0-1, 0-2, 0-2)";
    QTest::newRow("provision's options elsewhere")
        << QStringList{"read-cards", "--ids", "1-3"} << "--ids does not go with read-cards";
    QTest::newRow("--allow-socket-line elsewhere")
        << QStringList{"set-line", "2", "--allow-socket-line"}
        << "--allow-socket-line does not go with set-line";
    QTest::newRow("ID out of range") << QStringList{"set-id", "100"}
                                     << "the reader ID must be a number from 1 to 99, not \"100\"";
    QTest::newRow("a mode that is none")
        << QStringList{"set-mode", "wiegand99"}
        << "unknown output mode \"wiegand99\": give one of wiegand26, wiegand34, wiegand42, "
           "rs485-24, rs485-32, rs485-40, or three digits (0-1, 0-2, 0-2)";
    // Every command with every option it does not take.
    AddOptionNotHereRows();
}

void TestCliRequest::usageError()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const auto reading = Read(args);
    const auto* error = std::get_if<CliUsageError>(&reading);
    // Ends the test here if the arguments were accepted; the lines below read through the pointer,
    // which is then null.
    QVERIFY(error);
    QCOMPARE(error->message, message);
    QCOMPARE(error->exitCode, ExitBadUsage);
}

// The language given is the language of the message, whatever else is set.
void TestCliRequest::messagesInTheLanguage()
{
    // Does not go through Read(), which always asks for English.
    CliParser parser(Commands());
    const auto reading = ReadRequest(
        parser, {QStringLiteral("nxr300"), QStringLiteral("set-id"), QStringLiteral("0")},
        Language::TraditionalChinese);
    const auto* error = std::get_if<CliUsageError>(&reading);
    QVERIFY(error);
    // The Chinese text of the message that usageError_data() expects for "set-id 100", here with
    // the ID just below the range instead of just above it.
    QCOMPARE(error->message, QStringLiteral("讀卡機編號須為 1 到 99 的數字, 而非 \"0\""));
}

// Every option a command takes makes, with what the command needs, a
// request to run that command.
void TestCliRequest::ownOptionTaken_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("command");
    const CliParser parser(Commands());
    // The command table holds the options by name only, while Typed() needs the parser's own
    // object to know whether a value follows. The inner loop finds that object by its first name,
    // so a name in the table has to equal the first name of a parser option to get a row.
    for (const CommandInfo& command : Commands()) {
        for (const CommandOption& own : command.options) {
            for (const QCommandLineOption& option : parser.options()) {
                if (option.names().constFirst() != QLatin1String(own.name)) continue;
                QTest::addRow("%s --%s", command.name, own.name)
                    << WholeRequest(command, QLatin1String(own.name)) + Typed(option)
                    << QString::fromLatin1(command.name);
            }
        }
    }
}

void TestCliRequest::ownOptionTaken()
{
    QFETCH(QStringList, args);
    QFETCH(QString, command);
    const auto reading = Read(args);
    const auto* error = std::get_if<CliUsageError>(&reading);
    QVERIFY2(!error, error ? qPrintable(error->message) : "");
    const CliInvocation& invocation = std::get<CliInvocation>(reading);
    // Being read without an error is not enough: a request for help or the version would pass that
    // check too. With Run established, the command's name is compared through its pointer.
    QCOMPARE(invocation.action, CliInvocation::Action::Run);
    QCOMPARE(QString::fromLatin1(invocation.command->name), command);
}

void TestCliRequest::commandHelpListsItsOptions_data()
{
    QTest::addColumn<QString>("command");
    for (const CommandInfo& command : Commands())
        QTest::newRow(command.name) << QString::fromLatin1(command.name);
}

// nxr300 help COMMAND lists the options the command takes, no more, no
// fewer, in the table's order, each with a text of its own for this command
// rather than one that goes through several ("scan: ...; provision: ...").
void TestCliRequest::commandHelpListsItsOptions()
{
    QFETCH(QString, command);
    const CliParser parser(Commands());
    // The pointer is used without a check because the name comes from the same table, by way of
    // the rows above.
    const CommandInfo& info = *FindCommand(Commands(), command);
    const QString help = CommandHelp(info, parser);
    // Takes what follows the heading, up to the first empty line. If the heading is missing the
    // result is empty and nothing is listed, which matches just a command that has no options.
    const QString options =
        help.section(QStringLiteral("\nOptions:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    QStringList listed;
    // Matches a line that starts with two blanks and a long name; a wrapped line of text or one
    // that starts with a short name such as "-h" is passed over. The first group is the name, the
    // second what remains. In "  --count N   how many" they are "count" and "N   how many".
    static const QRegularExpression optionLine(QStringLiteral("^  --([a-z0-9-]+)\\S* *(.*)$"));
    QStringList commandNames;
    for (const CommandInfo& c : Commands())
        commandNames << QString::fromLatin1(c.name);
    for (const QString& line : options.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = optionLine.match(line);
        if (!m.hasMatch()) continue;
        listed << m.captured(1);
        // Two blanks separate the value's name from the text, so the last part is the text. With
        // three blanks, as in "N   how many", the part still begins with one, which trimmed()
        // takes off.
        const QString text = m.captured(2).section(QStringLiteral("  "), -1).trimmed();
        // Checked against the names of all commands, not just this one: a text left unsplit could
        // begin with another command's name and colon.
        for (const QString& name : std::as_const(commandNames))
            QVERIFY2(!text.startsWith(name + QLatin1Char(':')), qPrintable(line));
    }
    QStringList owned;
    for (const CommandOption& own : info.options)
        owned << QString::fromLatin1(own.name);
    // Comparing the lists in one step covers a missing option, an extra one and a wrong order.
    QCOMPARE(listed, owned);
}

// A state and its advice read as two sentences; the advice is left as it
// is, since it may end in a command to copy.
void TestCliRequest::textWithAdvice_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("advice");
    QTest::addColumn<QString>("joined");
    // The first part has no full stop, so one is added before the advice. The next row already
    // ends in one and gets just the blank, not a second stop.
    QTest::newRow("a table cell and advice")
        << "not a serial device"
        << "Point COM3 at a serial device"
        << "not a serial device. Point COM3 at a serial device";
    QTest::newRow("a sentence already ended")
        << "network port not reached: connect: Connection refused (111)."
        << "The host is up but nothing listens on that port."
        << "network port not reached: connect: Connection refused (111). The host is up but "
           "nothing listens on that port.";
    // No full stop may be added after the advice: it would be pasted along with the command and
    // change the group or user name at its end.
    QTest::newRow("advice ending in a command")
        << "no permission"
        << "Add yourself to the group dialout, then log in again: sudo usermod -aG dialout ann"
        << "no permission. Add yourself to the group dialout, then log in again: sudo usermod -aG "
           "dialout ann";
    // With no advice the text comes back as it is, without a full stop.
    QTest::newRow("no advice") << "held by minicom (PID 42)"
                               << ""
                               << "held by minicom (PID 42)";
    QTest::newRow("Chinese") << "不是串口设备"
                             << "请将 COM3 指向串口设备"
                             << "不是串口设备. 请将 COM3 指向串口设备";
}

void TestCliRequest::textWithAdvice()
{
    QFETCH(QString, text);
    QFETCH(QString, advice);
    QFETCH(QString, joined);
    QCOMPARE(TextWithAdvice(text, advice), joined);
}

// A count of one in English takes the singular; the Chinese texts have one
// form for every count.
void TestCliRequest::counted_data()
{
    // The language travels as an int, so Language need not be registered as a type of its own for
    // test data; counted() casts it back.
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("cards");
    QTest::addColumn<QString>("polls");
    QTest::addColumn<QString>("log");
    const int en = int(Language::English);
    const int gb = int(Language::SimplifiedChinese);
    const int big5 = int(Language::TraditionalChinese);
    // More than the noun changes with the count: "its ID stays with its reader" becomes "their IDs
    // stay with their readers", and "in a row" appears only from the plural on. The singular
    // therefore has to be a whole text of its own.
    QTest::newRow("one, English") << en << 1 << "0 of 1 card read before the time-out."
                                  << "The reader stopped answering on COM3 at 19200,e,8,1: 1 poll "
                                     "went unanswered."
                                  << "Log: b.csv goes on (1 line of an earlier run: its ID stays with its "
                                     "reader)";
    QTest::newRow("three, English") << en << 3 << "0 of 3 cards read before the time-out."
                                    << "The reader stopped answering on COM3 at 19200,e,8,1: 3 "
                                       "polls in a row went unanswered."
                                    << "Log: b.csv goes on (3 lines of earlier runs: their IDs stay with "
                                       "their readers)";
    QTest::newRow("one, simplified")
        << gb << 1 << "逾时前读到 0 张卡片 (共需 1 张)."
        << "读卡机在 COM3 以 19200,e,8,1 停止回应: 连续 1 次查询没有回应."
        << "记录档: 接续 b.csv (先前执行的 1 行: 其编号仍归各自的读卡机)";
    QTest::newRow("three, traditional")
        << big5 << 3 << "逾時前讀到 0 張卡片 (共需 3 張)."
        << "讀卡機在 COM3 以 19200,e,8,1 停止回應: 連續 3 次查詢沒有回應."
        << "記錄檔: 接續 b.csv (先前執行的 3 行: 其編號仍歸各自的讀卡機)";
}

void TestCliRequest::counted()
{
    QFETCH(int, language);
    QFETCH(int, count);
    QFETCH(QString, cards);
    QFETCH(QString, polls);
    QFETCH(QString, log);
    // Each arg() fills the lowest place marker still open, so the order of the calls matters:
    // first the 0 cards read, then the count asked for. Swapped, the row for three would read "3
    // of 0 cards".
    QCOMPARE(CountText(CardsBeforeTimeoutText, count, Language(language)).arg(0).arg(count), cards);
    // The form with two strings fills the two lowest markers in one step, port and line setting,
    // and leaves the next one for the count.
    QCOMPARE(CountText(ReaderLostAfterText, count, Language(language))
                 .arg(QStringLiteral("COM3"), QStringLiteral("19200,e,8,1"))
                 .arg(count),
             polls);
    QCOMPARE(CountText(LogResumedText, count, Language(language))
                 .arg(QStringLiteral("b.csv"))
                 .arg(count),
             log);
}

// A port named in a hint comes back unchanged when the hint is pasted.
void TestCliRequest::shellWord_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("shell");
    // A word without characters special to a shell stays unquoted, so that common hints remain
    // easy to read.
    QTest::newRow("device") << "/dev/ttyUSB0"
                            << "/dev/ttyUSB0";
    QTest::newRow("URL") << "socket://10.1.2.3:4001"
                         << "socket://10.1.2.3:4001";
    QTest::newRow("IPv6 brackets, which zsh globs") << "rfc2217://[::1]:4001"
                                                    << "'rfc2217://[::1]:4001'";
    // A single quote cannot stand inside single quotes. The quoted part is closed, an escaped
    // quote is added and a new quoted part opened, so the word becomes '/tmp/my port'\''s' once
    // the C++ escapes are resolved.
    QTest::newRow("blank and quote") << "/tmp/my port's"
                                     << "'/tmp/my port'\\''s'";
}

void TestCliRequest::shellWord()
{
    QFETCH(QString, word);
    QFETCH(QString, shell);
    QCOMPARE(ShellWord(word), shell);
}

// Runs the slots under a QCoreApplication, so the test needs no display. The include after it
// brings in moc's output, needed because the class with Q_OBJECT is declared in a source file and
// not in a header.
QTEST_GUILESS_MAIN(TestCliRequest)
#include "tst_cli_request.moc"
