/*
 * Drives the pointer of an X server through XTEST, with pauses that give the programs under it
 * time to react. Clicks and drags are built from absolute moves plus button events, and each step
 * ends in a round trip, so the pauses start only once the server has processed the event. The
 * methods need the connection that the constructor opened.
 */
#include "support/XTestPointer.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace glimmerdeck::test {

XTestPointer::XTestPointer(const QByteArray& displayName) {
    xcb_connection_t* connection = xcb_connect(displayName.constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        // Even a failed connection has to be disconnected; m_connection remains null.
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

XTestPointer::~XTestPointer() {
    if (m_connection) xcb_disconnect(m_connection);
}

void XTestPointer::moveTo(QPoint at) {
    // A motion with detail 0 is absolute, in the root window's coordinates.
    xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, std::int16_t(at.x()),
                        std::int16_t(at.y()), 0);
    sync();
}

void XTestPointer::click(QPoint at, std::uint8_t button) {
    moveTo(at);
    // A hand's pace: the program under the pointer sees it arrive (and hovers) before the press, and the
    // button is held for a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void XTestPointer::drag(QPoint from, QPoint to) {
    constexpr std::uint8_t kFirstButton = 1;
    constexpr int kSteps = 20;
    moveTo(from);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, kFirstButton, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
    for (int step = 1; step <= kSteps; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Multiplying before dividing keeps the fraction: from x = 100 to 300, step 5 gives 100 +
        // 200 * 5 / 20 = 150. Step 20 lands exactly on `to`.
        moveTo(from + (to - from) * step / kSteps);
    }
    // The pointer rests at `to` with the button still down, so the target can handle the last
    // motion before the release.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, kFirstButton, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

// Any request with a reply would do here: waiting for it also flushes the requests queued before
// it.
void XTestPointer::sync() {
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

} // namespace glimmerdeck::test
