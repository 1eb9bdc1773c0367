// libFuzzer target: the simulated reader's readers file (nxr300-sim
// --readers), one reader a line: "PORT SERIAL ID LINE MODE [idle=MS] [FAULT...]".
//
// Each invariant that breaks aborts:
//   - a file refused says why; one refused for a line names that line, and
//     the line is one of the file's;
//   - the readers read are readers the simulator takes (its own check);
//   - CR LF line ends change nothing, message included;
//   - the readers written out again, one a line, read back the same.
#include "FuzzSupport.h"
#include "SimFaults.h"
#include "SimFleet.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

QTemporaryDir* Work = nullptr;

struct Outcome {
    bool ok = false;
    QList<SimOptions> readers;
    QString error;
};

Outcome Read(const QString& path)
{
    Outcome o;
    o.ok = SimFleet::readReadersFile(path, &o.readers, &o.error);
    return o;
}

bool SameFault(const SimFault& a, const SimFault& b)
{
    return a.name == b.name && a.arg == b.arg && a.onlyCommand == b.onlyCommand &&
           a.times == b.times;
}

bool SameReader(const SimOptions& a, const SimOptions& b)
{
    if (a.com != b.com || a.serial != b.serial || a.id != b.id || a.line != b.line ||
        a.mode != b.mode || a.unplugAfterIdleMs != b.unplugAfterIdleMs ||
        a.faults.size() != b.faults.size())
        return false;
    for (qsizetype i = 0; i < a.faults.size(); ++i) {
        if (!SameFault(a.faults[i], b.faults[i])) return false;
    }
    return true;
}

bool SameOutcome(const Outcome& a, const Outcome& b)
{
    if (a.ok != b.ok) return false;
    if (!a.ok) return a.error == b.error;
    if (a.readers.size() != b.readers.size()) return false;
    for (qsizetype i = 0; i < a.readers.size(); ++i) {
        if (!SameReader(a.readers[i], b.readers[i])) return false;
    }
    return true;
}

// A field as the file takes it back: in quotes, unless it holds a quote of
// its own (then it came unquoted, so it has no blank and no #).
QByteArray Field(const QByteArray& text)
{
    return text.contains('"') ? text : '"' + text + '"';
}

QByteArray FaultText(const SimFault& f)
{
    QByteArray text = f.name.toUtf8();
    if (f.arg >= 0) text += ':' + QByteArray::number(f.arg);
    if (!f.onlyCommand.isEmpty()) text += '@' + f.onlyCommand;
    if (f.times >= 0) text += '*' + QByteArray::number(f.times);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Work = FuzzWorkFolder("simreaders");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = Work->filePath(QStringLiteral("readers.txt"));
    WriteAll(path, input);
    const Outcome read = Read(path);

    if (!read.ok) {
        Require(!read.error.isEmpty());
        static const QRegularExpression atLine(QStringLiteral("^.*readers\\.txt:([0-9]+): "));
        const QRegularExpressionMatch m = atLine.match(read.error);
        if (m.hasMatch()) {
            const int line = m.captured(1).toInt();
            Require(line >= 1 && line <= input.count('\n') + 1);
        }
    }
    for (const SimOptions& r : read.readers) {
        QString why;
        Require(SimReader::checkOptions(r, &why));
    }

    WriteAll(path, QByteArray(input).replace("\n", "\r\n"));
    Require(SameOutcome(Read(path), read));

    if (!read.ok) return 0;
    QByteArray written = "# written again\n";
    for (const SimOptions& r : read.readers) {
        written += "COM" + QByteArray::number(r.com) + ' ' + Field(r.serial) + ' ' +
                   QByteArray::number(r.id) + ' ' + QByteArray::number(r.line) + ' ' +
                   Field(r.mode);
        if (r.unplugAfterIdleMs >= 0) written += " idle=" + QByteArray::number(r.unplugAfterIdleMs);
        for (const SimFault& f : r.faults)
            written += ' ' + Field(FaultText(f));
        written += '\n';
    }
    WriteAll(path, written);
    Require(SameOutcome(Read(path), read));
    return 0;
}
