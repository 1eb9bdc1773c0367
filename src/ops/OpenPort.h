// The port an operation talks to the reader through, held for as long as the
// object lives.
#pragma once

#include <QString>

#include "Comm.h"

namespace ops
{

// OpenComm on construction; CloseComm, which puts the line settings back, at
// close() or at the latest when the object goes, so that a port is never left
// open by an operation that ends early or is cut short by an exception. An
// opening that failed has nothing to close.
class OpenPort
{
  public:
    OpenPort(int commNo, const QString& modeText) : open(OpenComm(commNo, modeText)) {}
    ~OpenPort() { close(); }
    OpenPort(const OpenPort&) = delete;
    OpenPort& operator=(const OpenPort&) = delete;

    bool isOpen() const { return open; }

    void close()
    {
        if (!open) return;
        open = false;
        CloseComm();
    }

  private:
    bool open;
};

} // namespace ops
