// What the diagnosis says of a port behind a serial server (a COMn linked to
// rfc2217://host:port or socket://host:port, or such a URL given directly):
// its state and what to do when it cannot be reached.
#pragma once

#include "PortReport.h"

// "server answers", or why it does not in the network's words.
QString NetworkStateText(const PortDiagnosis& d);
// What to do; empty when the server answers.
QString NetworkAdviceText(const PortDiagnosis& d);
