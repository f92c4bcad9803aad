#pragma once

#include <QByteArray>

#include <sys/types.h>

namespace glimmerdeck::test {

// A private X server for a test: Xvfb as a child process on a display number it picks itself
// (-displayfd), ready once the number has been read back from the pipe. Stopped with SIGTERM and
// reaped when the object goes; the child also gets SIGTERM if the test process dies.
class XvfbDisplay {
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // Whether an Xvfb program is on PATH.
    static bool isInstalled();

    bool isRunning() const { return !m_name.isEmpty(); }
    // ":<number>"; empty when the server did not start.
    QByteArray name() const { return m_name; }

private:
    pid_t m_pid = -1;
    QByteArray m_name;
};

} // namespace glimmerdeck::test
