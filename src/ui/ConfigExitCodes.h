// The exit codes of nxr300-config when it only prints (--help, --version,
// --ports, --pin-ports, a usage error); the window itself ends with
// ConfigExitOk.
#pragma once

constexpr int ConfigExitOk = 0;
constexpr int ConfigExitFailed = 1;   // --pin-ports wrote no links
constexpr int ConfigExitBadUsage = 2; // a wrong option, argument or pairing of options
