#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QUrl>

#include <chrono>
#include <cstdint>

struct xcb_connection_t;

namespace glimmerdeck::test {

// A file manager dragging files onto a test display, as another client: the drag-and-drop protocol of
// X (XDND) spoken from a window of its own to whichever window takes drops at a point of the screen.
class XdndSource {
public:
    explicit XdndSource(const QByteArray& displayName);
    ~XdndSource();
    XdndSource(const XdndSource&) = delete;
    XdndSource& operator=(const XdndSource&) = delete;

    bool isConnected() const { return m_connection != nullptr; }

    enum class Outcome { noTarget, refused, dropped };
    // Drags `files` onto the window at `at` (in the root window's coordinates) and drops them there once
    // it accepts them; returns when the target has finished with them, refused them, or `timeout` passed
    // (then refused).
    Outcome dropFiles(QPoint at, const QList<QUrl>& files, std::chrono::milliseconds timeout);

private:
    std::uint32_t dropTargetAt(QPoint at) const;
    void answerSelectionRequest(const void* request, const QByteArray& uriList);

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint32_t m_window = 0;
};

} // namespace glimmerdeck::test
