// A copy of a program that a user other than root can run. The build tree may
// lie in a folder only root may enter (a clone under /root, a mktemp -d
// folder), where a child that has dropped its privileges cannot reach the
// program; the copy lies in a fresh folder under the temporary folder that
// everyone may enter, and goes with the object.
#pragma once

#include <QString>

class ReachableProgram
{
  public:
    explicit ReachableProgram(const QString& program);
    ~ReachableProgram();
    ReachableProgram(const ReachableProgram&) = delete;
    ReachableProgram& operator=(const ReachableProgram&) = delete;

    // False when no copy could be made; error() then says why.
    bool ok() const { return !copy.isEmpty(); }
    QString path() const { return copy; }
    QString error() const { return why; }

  private:
    QString folder;
    QString copy;
    QString why;
};
