#pragma once

#include <QByteArray>
#include <QPoint>

#include <cstdint>

struct xcb_connection_t;

namespace glimmerdeck::test {

// A pointer on a test display, as another client: moves and clicks through the XTEST extension.
// Every call returns once the server has applied it.
class XTestPointer {
public:
    explicit XTestPointer(const QByteArray& displayName);
    ~XTestPointer();
    XTestPointer(const XTestPointer&) = delete;
    XTestPointer& operator=(const XTestPointer&) = delete;

    bool isConnected() const { return m_connection != nullptr; }

    // Moves to `at` on the screen (what is under it sees the pointer hover).
    void moveTo(QPoint at);
    // Moves to `at` on the screen, then presses and releases the button there: 1 the first, 3 the one
    // that opens context menus.
    void click(QPoint at, std::uint8_t button = 1);
    // Presses the first button at `from`, moves to `to` at a hand's pace, and releases it there.
    void drag(QPoint from, QPoint to);

private:
    void sync();

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
};

} // namespace glimmerdeck::test
