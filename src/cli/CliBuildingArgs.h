// The options of nxr300 survey, report and enroll, read into the request;
// and the repeated --port that provision and survey take.
#pragma once

#include "CliArguments.h"

#include <optional>

// Every --port, in order; a port named twice alike is refused.
std::optional<CliUsageError> ReadPortList(const CliParser& p, QList<reader::ReaderPort>* ports,
                                          Language language);
// survey's, report's and enroll's own options, checked against each other.
std::optional<CliUsageError> ReadBuildingOptions(const CliParser& p, CliInvocation& invocation,
                                                 Language language);
