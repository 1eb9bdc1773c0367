// How a card run of nxr300 read-cards (and enroll) ended, as a typed
// result, and its renderings: the lines in the language asked for and the
// end object's JSON keys.
#pragma once

#include "CliResults.h"

struct CardRunEndResult {
    // Stopped: a stop with no cause of its own, which the poll loop does not make.
    enum class End { Count, Timeout, Interrupted, OutputClosed, Stopped, ReaderLost, NoReader };
    End end = End::Interrupted;
    reader::ReaderPort port;
    reader::LineSetting line;
    // ReaderLost, NoReader: the polls --lost-after allowed; the port's
    // device; whether it is a network port; whether the port vanished (its
    // device gone, or the line said so), and whether the line said so.
    int lostAfterPolls = 0;
    QString device;
    bool network = false;
    bool portGone = false;
    bool lineGone = false;
    reader::LinkFault linkFault;
    // Timeout: the cards asked for (--count) and those read.
    int cardsAsked = 0;
    int cards = 0;
};
// A run that read fewer cards than asked for before its time-out.
bool FewerThanAsked(const CardRunEndResult& result);
CliLines CardRunEndLines(const CardRunEndResult& result, Language language);
// The end object's keys ("end", the port and line, ...); into json, which
// holds the command's own.
void AddCardRunEndJson(QJsonObject& json, const CardRunEndResult& result);
