#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace glimmerdeck::test {

// A file manager's window on a test display that takes files dragged onto it, as another client: the
// drag-and-drop protocol of X (XDND) spoken by a window of its own, kept above the others at `place`.
class XdndTarget {
public:
    XdndTarget(const QByteArray& displayName, QRect place);
    ~XdndTarget();
    XdndTarget(const XdndTarget&) = delete;
    XdndTarget& operator=(const XdndTarget&) = delete;

    bool isConnected() const { return m_connection != nullptr; }

    // Answers a drag over the window, accepting a copy, until something is dropped; returns the files
    // dropped (once the source has been told the drop is finished), or nothing after `timeout`. Safe to
    // call on a thread of its own while another client drags.
    std::optional<QList<QUrl>> receiveDrop(std::chrono::milliseconds timeout);

private:
    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_window = 0;
};

} // namespace glimmerdeck::test
