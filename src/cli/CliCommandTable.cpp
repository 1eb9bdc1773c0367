/*
 * Builds the constant table that ties each nxr300 command to its options, argument reader, handler
 * and help wording. The option lists are made once, when the table is initialised at program
 * start; most go through Talking, which sets a command's own options between those shared by
 * commands that talk to a reader. The handlers have one signature, invocation and output in and
 * CommandEnd out, and RunRequest and the small adapters fit the differing Run functions to it.
 * Table rows are positional, so a value out of place lands in another field. The rest of the
 * program reaches the table through Commands().
 */
#include "CliCommandTable.h"

#include "CliArguments.h"
#include "CliCommands.h"

namespace
{

// A port given by name in the examples, as this system names one.
#ifdef Q_OS_WIN
#define NXR_HELP_EXAMPLE_PORT "COM23"
#else
// Has to be a macro that gives a string literal: the scan example joins it to the literals on
// either side at compile time, which a const char* could not do. Here that yields "nxr300 --port
// /dev/ttyUSB1 scan --all-speeds --no-save".
#define NXR_HELP_EXAMPLE_PORT "/dev/ttyUSB1"
#endif

// What each option does for the commands that take it; nullptr where the
// parser's own text fits every one of them (CliArguments.cpp).
const char* const PortText = "The port: COMn of this machine's port map, a device path, or a "
                             "serial server's rfc2217://host:port or socket://host:port.";
// For commands that simply open the port at this setting. Scan, set-line and provision pass
// Talking a text of their own, since --line there limits a search, names the reader's present
// setting or names the one to leave readers at.
const char* const LineText =
    "The line setting to open the port with: 19200,e,8,1 or its index 0-11.";
// For commands whose whole result is a single object. Read-cards, provision, survey and enroll
// word --json themselves, because they write a line per card, event or reader.
const char* const JsonText =
    "Results as one JSON object on one line of standard output; see man nxr300.";
// Shared by set-line and factory, which both change the reader's line setting. Scan's --no-save is
// about the place where the reader was found and has its own wording.
const char* const NoSaveLineText = "Does not save the reader's new line setting.";
// The default is written out as a digit in the text below, where the compiler cannot keep it in
// step. Changing DefaultLostAfterPolls stops the build here until the text is brought up to date,
// along with its "about a second", which also depends on the number of polls.
static_assert(DefaultLostAfterPolls == 3, "the help of --lost-after names its default");
// Shared by read-cards and enroll, the two commands that take --lost-after.
const char* const LostAfterText = "The reader counts as lost after N unanswered polls in a row "
                                  "(default 3, about a second).";
const char* const CsvText = "The result as a CSV file too.";
const char* const HtmlText = "The report as one self-contained HTML file, printable on A4.";

using Options = std::vector<CommandOption>;

// The options of the commands that talk to one reader, around their own:
// the port first, the output last.
Options Talking(const Options& own, const char* portText = PortText,
                const char* lineText = LineText, const char* jsonText = JsonText)
{
    // Four options go in front and three at the end, so info with no options of its own gets 7
    // entries and read-cards with five gets 4 + 5 + 3 = 12. Nothing looks for a name given twice:
    // an own option called port, line, json or the like would be listed a second time.
    Options all{
        {"port", portText}, {"line", lineText}, {"rs485", nullptr}, {"keep-rs485", nullptr}};
    // The own options are copied in, so callers can pass a braced list that is gone once the call
    // is over.
    all.insert(all.end(), own.begin(), own.end());
    all.insert(all.end(), {{"json", jsonText}, {"quiet", nullptr}, {"trace", nullptr}});
    return all;
}

// Written out without Talking, because ports deals with the machine's port map and not with one
// reader: it takes no --port, --line or RS485 options. --trace is accepted though it has no
// effect, so that a script can add it to any command.
Options PortsOptions()
{
    return {{"probe", "Opens each port that looks free and closes it again, to make sure. "
                      "Opening a port can reset a board that resets on DTR."},
            {"names", "Only the COM names of the port map, one a line, for shell completion; "
                      "nothing is opened or connected to. Not with --probe or --json."},
            {"json", JsonText},
            {"quiet", nullptr},
            {"trace", "Nothing here: the port list traces no opening and sends no frame (taken "
                      "for scripts that give it to every command)."}};
}

// The port and line texts are replaced because both options narrow the search here; the JSON text
// is left at its default. "Not with --port" and "Not with --line" are help wording, and nothing in
// this list enforces them.
Options ScanOptions()
{
    return Talking({{"all-ports", "Searches every COM port of the port map, those beyond COM16 "
                                  "too. Not with --port."},
                    {"all-speeds", "Tries all twelve line settings at each port. Not with --line."},
                    {"no-save", "Does not save where the reader was found."}},
                   "Searches only this port: COMn of this machine's port map, a device path, or "
                   "a serial server's rfc2217://host:port or socket://host:port.",
                   "Searches only at this line setting: 19200,e,8,1 or its index 0-11.");
}

// An empty list of its own leaves the seven shared options.
Options InfoOptions()
{
    return Talking({});
}
// The new ID is the command's argument, read by ReadReaderIdArgument, and so does not appear among
// the options.
Options SetIdOptions()
{
    return Talking({});
}
// The mode is the argument here, read by ReadModeArgument. Provision, which has no argument, takes
// it as the option --mode.
Options SetModeOptions()
{
    return Talking({});
}
Options SetLineOptions()
{
    return Talking({{"no-save", NoSaveLineText}}, PortText,
                   "The line setting to open the port with, the reader's present one: "
                   "19200,e,8,1 or its index 0-11.");
}
// --line keeps its usual meaning, the setting to open the port with. The setting that gets saved
// is not chosen by an option, since it is the factory one, 19200,e,8,1; --no-save leaves it
// unsaved.
Options FactoryOptions()
{
    return Talking({{"no-save", NoSaveLineText}});
}

// PortText and LineText are the defaults anyway and are repeated just to reach the fourth
// parameter, the JSON text. The csv columns named under --format have to follow the order in which
// CardPrinter::cardRead writes them: decimal, hex, time. --count and --timeout are weighed in
// CardPrinter::stopRequested, while --lost-after goes to the poll loop as missesBeforeLost.
Options ReadCardsOptions()
{
    return Talking({{"count", "Ends after N cards."},
                    {"timeout", "Ends after so many seconds."},
                    {"format", "text (default), csv (decimal,hex,time) or json."},
                    {"time", "Text lines start with the local time the card was read at."},
                    {"lost-after", LostAfterText}},
                   PortText, LineText,
                   "One JSON object per card on one line of standard output, and a last one for "
                   "the end (as --format json); see man nxr300.");
}

// All three shared texts are replaced: --port may be given several times, --line is the setting to
// leave readers at as well as one to look for them at, and --json gives a line per event. --count
// means readers here, not cards as in read-cards and enroll.
Options ProvisionOptions()
{
    // The ranges under --ids include both ends: 1-40 is forty IDs, and 1-10,20-29 is ten and ten,
    // twenty in all, handed out from 1 to 10 and then from 20 to 29.
    return Talking(
        {{"all-ports", "Every COM port of the port map, one worker each; one that cannot be used "
                       "is named with the reason. Not with --port."},
         {"ids", "The reader IDs to hand out, in this order: 1-40, or 1-10,20-29."},
         {"plan", "A CSV file of serial,id[,line][,mode]: the ID (and settings) each serial gets."},
         {"mode", "The output mode to leave each reader in, as set-mode takes it."},
         {"all-speeds", "Waits for readers at all twelve line settings."},
         {"log", "The log to append to and resume from (default provision-log.csv in the "
                 "current folder)."},
         {"count", "Ends after N readers done or already done."},
         {"allow-socket-line", "Lets --line (or a plan's line setting) change readers behind a "
                               "socket:// port, whose server's own line you then change by hand; "
                               "refused without it."}},
        "A port to equip readers on, one worker each; may be repeated. COMn of this machine's "
        "port map, a device path, or a serial server's rfc2217://host:port or socket://host:port.",
        "The line setting to leave each reader at, and to look for readers at beside the "
        "stored one: 19200,e,8,1 or its index 0-11.",
        "One JSON object per event on one line of standard output; see man nxr300.");
}

// Written out in full because a survey reads many ports: --port is one of three ways to name them,
// beside --all-ports and --site. An option added to Talking for all commands therefore has to be
// added here by hand. The default of 32 under --jobs is plain text as well, with no assertion
// behind it, and CliRequest holds 0 for "not given", so a new default must also be written here
// and in the survey's long help.
Options SurveyOptions()
{
    return {{"port", "A port to read; may be repeated. COMn of this machine's port map, a device "
                     "path, or a serial server's rfc2217://host:port or socket://host:port."},
            {"all-ports", "Reads every COM port of the port map. Not with --port."},
            {"site", "A CSV file of place,port[,serial][,id][,mode][,line]: the ports to read and "
                     "what each reader should be. Not with --port or --all-ports."},
            {"line", "The line setting to try each port at instead of the stored one: "
                     "19200,e,8,1 or its index 0-11."},
            {"all-speeds", "Tries each port at all twelve line settings. Not with --line."},
            {"log", "A provisioning log that tells what each reader should be (the last record "
                    "of each serial); may be repeated."},
            {"jobs", "How many ports are read at once (default 32, at most 256)."},
            {"csv", CsvText},
            {"html", HtmlText},
            {"rs485", nullptr},
            {"keep-rs485", nullptr},
            {"json", "One JSON object per reader on one line of standard output, and a last one "
                     "for the summary; see man nxr300."},
            {"quiet", nullptr},
            {"trace", nullptr}};
}

// A report works from log files alone, so the port, line and RS485 options are absent, and --trace
// is taken without effect as it is for ports. At least the order matches the other lists, with the
// output options last.
Options ReportOptions()
{
    return {{"log", "A provisioning log to report on; may be repeated."},
            {"csv", "The report as a CSV file too."},
            {"html", HtmlText},
            {"json", JsonText},
            {"quiet", nullptr},
            {"trace", "Nothing here: a report opens no port (taken for scripts that give it to "
                      "every command)."}};
}

// As in read-cards, the first two texts are the defaults, passed on to reach the JSON one. There
// is no --timeout and no --format: the run lasts until its count, a stop or a lost reader, and the
// cards go to the file named by --out.
Options EnrollOptions()
{
    return Talking({{"out", "The CSV file the cards are appended to (default cards.csv in the "
                            "current folder)."},
                    {"repeat", "A card held again is listed again, with a number of its own."},
                    {"count", "Ends after N new cards."},
                    {"lost-after", LostAfterText}},
                   PortText, LineText,
                   "One JSON object per card on one line of standard output, and a last one for "
                   "the end; see man nxr300.");
}

// Each command's handler, called as it always was with what it takes of
// the invocation: most take the request alone.
// A handler that gives an exit code alone leaves a stop signal to main.
template <auto Run> CommandEnd RunRequest(const CliInvocation& i, CliOutput& out)
{
    // Run is fixed at compile time, so each use in the table is a plain function of its own with
    // the handler signature. The wrap serves both kinds of Run function. An int becomes a
    // CommandEnd with stopAccounted false, so a scan that ends with ExitDone after SIGTERM (15)
    // exits with 128 + 15 = 143. The CommandEnd of RunSurvey and RunReport passes through with its
    // stopAccounted kept. The constructor from int is explicit, so returning the bare int would
    // not compile.
    return CommandEnd(Run(i.request, out));
}
// RunPorts takes two flags and no request, so it does not fit RunRequest. Both are bool and stand
// side by side: swapped, they would still compile, and --names, which is meant to open nothing,
// would probe the ports.
CommandEnd RunPortsCommand(const CliInvocation& i, CliOutput& out)
{
    return CommandEnd(RunPorts(out, i.request.probe, i.request.names));
}
// readerId is dereferenced without a check. The set-id row names ReadReaderIdArgument for its
// argument, and that must have filled the value before this handler is called.
CommandEnd RunSetIdCommand(const CliInvocation& i, CliOutput& out)
{
    return CommandEnd(RunSetId(i.request, *i.readerId, out));
}
// i.lineIndex is the new setting from the argument, i.request.lineIndex the one from --line to
// open the port with. Passing the latter would set the reader to the line it is already on, or
// dereference an empty optional when --line was not given.
CommandEnd RunSetLineCommand(const CliInvocation& i, CliOutput& out)
{
    return CommandEnd(RunSetLine(i.request, *i.lineIndex, out));
}
// i.mode comes from the argument and has to be filled before the call. request.targetMode is a
// different field, which holds provision's --mode.
CommandEnd RunSetModeCommand(const CliInvocation& i, CliOutput& out)
{
    return CommandEnd(RunSetMode(i.request, *i.mode, out));
}

// name, command, argument, its reader, options, handler, summary, text, example.
const CommandTable Table = {
    {"ports", Command::Ports, nullptr, nullptr, PortsOptions(), RunPortsCommand,
     "Lists this machine's COM ports, their state and what to do about one that cannot be "
     "used; opens no port unless --probe.",
     "The COM ports of this machine with their state and, for a port that cannot be used, "
     "what to do about it (the same as nxr300-config --ports). Opens no port: it tells what "
     "the system shows without opening one. --probe opens each port that looks free, to "
     "make sure; opening a port can reset a board that resets on DTR.",
     "nxr300 ports\nnxr300 ports --json\nnxr300 ports --probe"},
    {"scan", Command::Scan, nullptr, nullptr, ScanOptions(), RunRequest<RunScan>,
     "Finds the reader, at the stored port and line setting first, then by a search; saves "
     "where a search found it.",
     "Finds the reader as the window's Scan Reader does: the stored port and line setting "
     "first, then COM1 to COM16 at the stored line setting (all twelve with --all-speeds), "
     "and reads it. Where a search found it is saved, unless --no-save. --port or --line "
     "narrow the search to that port or line setting; --all-ports widens it to every port of "
     "the port map, those beyond COM16 too.",
     "nxr300 scan\nnxr300 --port " NXR_HELP_EXAMPLE_PORT " scan --all-speeds --no-save\n"
     "nxr300 scan --all-ports"},
    {"info", Command::Info, nullptr, nullptr, InfoOptions(), RunRequest<RunInfo>,
     "Reads the reader at the stored or given port and line setting, without a search.",
     "Reads the reader at the stored (or given) port and line setting, without a search: "
     "serial number, ID, version and output mode.",
     "nxr300 info\nnxr300 --port COM3 --line 9600,n,8,1 info --json"},
    {"set-id", Command::SetId, "N", ReadReaderIdArgument, SetIdOptions(), RunSetIdCommand,
     "Sets the reader ID, 1 to 99.", "Sets the reader ID, 1 to 99.", "nxr300 set-id 12"},
    {"set-line", Command::SetLine, "SETTING", ReadLineArgument, SetLineOptions(), RunSetLineCommand,
     "Sets the reader's line setting and saves it for its COM port.",
     "Sets the reader's line setting: one of 4800,n,8,1 4800,e,8,1 9600,n,8,1 9600,e,8,1 "
     "19200,n,8,1 19200,e,8,1 38400,n,8,1 38400,e,8,1 57600,n,8,1 57600,e,8,1 115200,n,8,1 "
     "115200,e,8,1, or its index 0-11. Once the reader has answered, the new line setting "
     "is saved for its COM port, as a scan that found it there would save it, so later "
     "commands reach it; --no-save leaves the settings file as it was.",
     "nxr300 set-line 9600,n,8,1 && nxr300 info"},
    {"set-mode", Command::SetMode, "MODE", ReadModeArgument, SetModeOptions(), RunSetModeCommand,
     "Sets the output mode.",
     "Sets the output mode: wiegand26, wiegand34, wiegand42, rs485-24, rs485-32, rs485-40, "
     "or the three digits of output mode (0 Wiegand, 1 RS485), Wiegand format (0 26, 1 34, "
     "2 42) and RS485 format (0 24, 1 32, 2 40). A name keeps the other mode's format at "
     "its factory value (Wiegand 26, RS485 32).",
     "nxr300 set-mode rs485-32\nnxr300 set-mode 102"},
    {"factory", Command::Factory, nullptr, nullptr, FactoryOptions(), RunRequest<RunFactory>,
     "Puts the reader back to its factory settings: ID 01, Wiegand 26, 19200,e,8,1.",
     "Puts the reader back to its factory settings: ID 01, Wiegand 26, 19200,e,8,1; "
     "19200,e,8,1 is then saved for its COM port as set-line saves a line setting, unless "
     "--no-save.",
     "nxr300 factory && nxr300 info"},
    {"read-cards", Command::ReadCards, nullptr, nullptr, ReadCardsOptions(),
     RunRequest<RunReadCards>, "Prints each card held to the reader as it is read.",
     "Prints each card held to the reader as it is read, in decimal and hex (csv and json "
     "with the local time it was read at), until --count cards, the --timeout, Ctrl-C, or "
     "until the reader has missed --lost-after polls in a row.",
     "nxr300 read-cards --count 1 --timeout 30 --format csv\n"
     "nxr300 read-cards --json >> cards.jsonl    # every card until Ctrl-C"},
    {"provision", Command::Provision, nullptr, nullptr, ProvisionOptions(),
     RunRequest<RunProvision>, "Equips readers one after another, on one or more ports at once.",
     "Equips readers one after another, on one or more ports at once (--port, repeated, or "
     "--all-ports; the stored port when neither is given), one worker per port. Each worker "
     "waits for a reader (asking at the stored line setting and at --line, or at all twelve "
     "with --all-speeds), reads it, sets the output mode (--mode), its ID (from --ids in "
     "order, or the --plan row of its serial), then the line setting to leave it at (--line), "
     "asks again at that line setting to verify every field, writes a line to the log, rings "
     "the bell and says \"unplug it\", waits until the reader is gone and then for the next. "
     "A setting not given is left as found. The log (--log, default provision-log.csv in "
     "the current folder; the start says which log goes on) is CSV: "
     "time,port,serial,version,found_id,found_mode,found_line,set_id,set_mode,"
     "set_line,result,note; result is done, already-done, skipped, failed-at-STEP or "
     "lost-at-STEP (STEP: read, mode, id, line, verify). Each line is on disk before it is "
     "told. Run again with the same log, a run resumes: an ID the log gave a serial stays "
     "that serial's and goes to no other, a reader done with the same settings is "
     "already-done and not touched, and a reader lost before its verify is found at both "
     "line settings. Ends at Ctrl-C, after --count readers done or already done, or when "
     "every worker has ended (its IDs used up, its port gone, a reader swapped mid-way); "
     "then a summary, with the reason of each port that ended on its own. Through a "
     "socket:// port, whose server's own line cannot be changed from here, --line (or a "
     "plan's line setting) is refused unless --allow-socket-line is given; an rfc2217:// "
     "port carries it. Exit 0 when every reader met ended done or already-done or was "
     "skipped by the plan (a serial it does not name), 1 when one failed or was skipped for "
     "another reason, 2 for bad usage, a plan or log that cannot be used or a port named "
     "twice, 3 when no port could be used, 130 after Ctrl-C; the line under the summary "
     "says why.",
     "nxr300 provision --ids 1-40 --mode wiegand26 --line 9600,n,8,1 --port COM1 --port COM2\n"
     "nxr300 provision --plan building-b.csv --line 9600,n,8,1 --all-ports --log b.csv"},
    {"survey", Command::Survey, nullptr, nullptr, SurveyOptions(), RunRequest<RunSurvey>,
     "Reads every reader of a site against what it should be; changes nothing.",
     "Reads every reader of a site at once and changes nothing: it sends only the read "
     "commands A00B, A00V and A00A. The ports: --site FILE (CSV: place,port[,serial][,id]"
     "[,mode][,line], in the dialects of a provisioning plan), --port (repeated) or --all-ports. "
     "Each port is tried at the site file's line setting and at the stored one (--line "
     "instead), or with --all-speeds at all twelve; --jobs ports at once (default 32), each "
     "opened by one worker and closed after. What each reader should be comes from the site "
     "file and from --log provision-log.csv (the last record of each serial; repeated for "
     "more logs). Each reader's status: as expected; not as expected (which of ID, mode, "
     "line); swapped (another serial at this place); not answering; unknown reader (no log "
     "knows it); port unusable (with the reason). A table on standard output (--json: one "
     "line per reader and a summary), --csv FILE and --html FILE too. Exit 0 when every "
     "reader is as expected (or answers with nothing expected of it), 1 when any is not or "
     "does not answer or a file could not be written, 2 for bad usage or a bad site file or "
     "log, 3 when no port could be used, 130 after Ctrl-C; the JSON summary's exitCode is "
     "the same.",
     "nxr300 survey --site building-b.csv --log provision-log.csv --html survey.html\n"
     "nxr300 survey --port COM1 --port rfc2217://192.0.2.10:4001 --json"},
    {"report", Command::Report, nullptr, nullptr, ReportOptions(), RunRequest<RunReport>,
     "Turns provisioning logs into the commissioning report.",
     "Turns one or more provisioning logs (--log, repeated) into the commissioning report: "
     "every reader's serial, ID, mode, line setting, time and outcome, the failures and the "
     "totals; a table on standard output, --html FILE and --csv FILE. Opens no port. Exit 0 "
     "when every reader ended done or already done (or skipped), 1 when any ended failed or "
     "lost or a file could not be written, 2 for bad usage or a log that cannot be used, 130 "
     "after Ctrl-C; the JSON's exitCode is the same.",
     "nxr300 report --log provision-log.csv --html handover.html --csv handover.csv"},
    {"enroll", Command::Enroll, nullptr, nullptr, EnrollOptions(), RunRequest<RunEnroll>,
     "Collects the cards held to one reader into a file.",
     "Collects cards from one reader (the stored port, or --port) for an access-control "
     "system's import: each card once, in the order held, appended to --out (default "
     "cards.csv) and on disk before the next is read: number,time,hex,decimal,"
     "wiegand26_facility,wiegand26_card, the last two the common 26-bit view (facility code "
     "= bits 16-23, card "
     "number = bits 0-15). A card left on the reader is not counted again; one held again "
     "later is told as already enrolled, with its first number, unless --repeat. A high "
     "bell for a new card, a double one for a repeat. A second run with the same file goes "
     "on with its numbering and knows its cards. Ends with a summary at Ctrl-C or after "
     "--count new cards (exit 0); a reader that goes away is told as read-cards tells it, and "
     "a card that cannot be written to the file ends the run (exit 1); 1 too when no reader "
     "is known yet, 2 for bad usage or a cards file that cannot be used, 3 when the port "
     "cannot be used, 143 or 129 at SIGTERM or SIGHUP.",
     "nxr300 --port COM3 enroll --out lobby-cards.csv"},
};

} // namespace

// The table is filled by code that runs during static initialisation, so a static object in
// another source file must not call this from its constructor: the order between source files is
// not fixed, and the table might still be empty. From main on it is complete and does not change,
// and references into it stay valid until the program ends.
const CommandTable& Commands()
{
    return Table;
}
