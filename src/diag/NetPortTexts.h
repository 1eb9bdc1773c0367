// What the diagnosis says of a port behind a serial server (a COMn linked to
// rfc2217://host:port or socket://host:port, or such a URL given directly):
// its state and what to do when it cannot be reached.
#pragma once

#include "PortReport.h"

// Connects to the server of a network port (state ComState::Network) and
// lets go again, to tell whether it answers: for rfc2217 it must take up
// COM-PORT; no line setting and no data are sent. Connecting is harmless,
// unlike opening a serial device, which raises DTR: a listing may do it.
PortDiagnosis ProbeNetworkPort(const ComPort& port);

// "server answers", or why it does not in the network's words.
// The texts are English in every language so far.
QString NetworkStateText(const PortDiagnosis& d, Language language);
// What to do; empty when the server answers.
QString NetworkAdviceText(const PortDiagnosis& d, Language language);

// What a network port is: "serial server, RFC 2217" or "serial server, raw
// TCP"; empty for any other port.
QString NetworkWhatText(const PortDiagnosis& d, Language language);
// "rfc2217" or "socket" for a network port, empty for any other (for scripts).
QString NetworkKindName(const ComPort& port);
