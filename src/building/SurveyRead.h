// Reading the ports of a survey: each port opened by one worker, asked for
// the reader's information, its version and its output mode, and closed;
// several ports at once, up to a limit. Nothing but the three read commands
// is ever sent (IsSurveyCommand is asked at the point of sending).
#pragma once

#include "Survey.h"

#include <QList>

#include <atomic>
#include <functional>
#include <vector>

namespace survey
{

// "A00B", "A00V" and "A00A", byte for byte: the reading commands. A setting
// command that begins alike ("A00A" with digits after it) is not one.
bool IsSurveyCommand(const QByteArray& command);

// The default of --jobs: enough ports at once that a building of a few
// hundred readers is read in the time of a few readers, few enough that a
// small machine's descriptors and a serial server's connections are not all
// taken (a port holds one descriptor while it is read).
constexpr int DefaultSurveyJobs = 32;

// One port read at its line settings (indexes into BaudRateList) until a
// reader answers: asked once at each in turn, then once more at each, the
// port opened anew whenever the line setting changes; it is closed before
// this returns. stop is asked between exchanges.
Reading ReadPort(const reader::ReaderPort& port, const QList<int>& lineIndexes,
                 const std::function<bool()>& stop);

// The order the ports are taken in (indexes into lines): those with the
// most line settings to try first, as they may take the longest, so that
// the survey does not wait on one begun last; the file's order otherwise.
std::vector<int> ReadingOrder(const QList<QList<int>>& lines);

// Every port of targets read, at most jobs at once, each at its own line
// settings (lines[i] for targets[i]); the readings in targets' order. tick
// is called on the caller's thread about every 100 ms while the workers
// read, with the number of ports read through, and once more at once when
// the last is.
QList<Reading> ReadPorts(const QList<SurveyTarget>& targets, const QList<QList<int>>& lines,
                         int jobs, const std::function<bool()>& stop,
                         const std::function<void(int done)>& tick);

} // namespace survey
