#pragma once

#include <QProcess>
#include <QSize>
#include <QString>

#include <memory>

namespace glimmerdeck::test {

// A private X server for one test: Xvfb started as a real child process on a display number it
// picks itself among the free ones. Stopped (and waited for) on destruction.
class XvfbDisplay {
public:
    // A screen of `size` at 24 bits a pixel. Nothing when Xvfb is not installed or does not come up;
    // skipReason() says which.
    static std::unique_ptr<XvfbDisplay> start(QSize size = {640, 480});
    static QString skipReason();
    ~XvfbDisplay();

    // ":<number>", for DISPLAY.
    QString name() const { return m_name; }

    // This test program run again as a child on this display, under Qt's xcb platform, with the
    // environment variable `childVariable` set (the child half of a test checks it) and `filter` as
    // its test filter; it is waited for to the end.
    struct ChildRun {
        int exitCode = -1;
        QString output;
        QString errors;
    };
    ChildRun runThisProgram(const char* childVariable, const QString& filter) const;

private:
    XvfbDisplay() = default;

    QProcess m_server;
    QString m_name;
};

// Points DISPLAY at a display for its lifetime (children started meanwhile inherit it).
class DisplayScope {
public:
    explicit DisplayScope(const QString& display);
    ~DisplayScope();

private:
    QByteArray m_previous;
    bool m_hadPrevious;
};

} // namespace glimmerdeck::test
