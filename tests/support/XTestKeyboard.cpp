/*
 * Injects key events into an X server through XTEST and looks up which key codes produce given
 * keysyms. The typing methods turn text or keysyms into key codes through one lookup in the
 * server's keyboard mapping, then hand them to a single press-and-release routine. The methods
 * that inject events end in a round trip to the server, so a caller may act on the result at once.
 * They all use the connection opened by the constructor, so isConnected() must be true before any
 * of them is called.
 */
#include "support/XTestKeyboard.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

namespace glimmerdeck::test {

XTestKeyboard::XTestKeyboard(const QByteArray& displayName) {
    xcb_connection_t* connection = xcb_connect(displayName.constData(), nullptr);
    // xcb_connect returns an object even on failure, and that object must still be disconnected.
    // m_connection stays null then, which is what isConnected() and the destructor look at.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

XTestKeyboard::~XTestKeyboard() {
    if (m_connection) xcb_disconnect(m_connection);
}

std::uint8_t XTestKeyboard::keyCodeOf(std::uint32_t keysym) const { return keyCodeIn(keysym, 0); }

// The mapping is one flat array with keysyms_per_keycode entries for each key. With a first key
// code of 8 and 7 entries per key, column 1 of key code 38 is at (38 - 8) * 7 + 1 = 211. The first
// match wins.
std::uint8_t XTestKeyboard::keyCodeIn(std::uint32_t keysym, int column) const {
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, std::uint8_t(count)), nullptr),
        &std::free);
    if (!mapping || column >= mapping->keysyms_per_keycode) return 0;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    for (int key = 0; key < count; ++key) {
        if (keysyms[key * mapping->keysyms_per_keycode + column] == keysym) return std::uint8_t(setup->min_keycode + key);
    }
    return 0;
}

bool XTestKeyboard::typeText(const QString& text) {
    constexpr std::uint32_t kShiftKeysym = 0xffe1;
    for (const QChar character : text) {
        // A printable ASCII character's keysym is its code.
        const std::uint32_t keysym = character.unicode();
        if (keysym < 0x20 || keysym > 0x7e) return false;
        // Column 0 goes first, so shift is pressed only for a character that needs it: on a US
        // layout 'a' is found here, 'A' in column 1.
        if (const std::uint8_t plain = keyCodeIn(keysym, 0)) {
            type({plain});
        } else if (const std::uint8_t shifted = keyCodeIn(keysym, 1)) {
            type({keyCodeOf(kShiftKeysym), shifted});
        } else {
            return false;
        }
    }
    return true;
}

void XTestKeyboard::type(const std::vector<std::uint8_t>& keyCodes) {
    for (const std::uint8_t key : keyCodes) {
        xcb_test_fake_input(m_connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    // Releasing in reverse keeps a modifier listed first down until the key it modifies is up.
    for (auto key = keyCodes.rbegin(); key != keyCodes.rend(); ++key) {
        xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    sync();
}

void XTestKeyboard::hold(std::uint8_t keyCode) {
    xcb_test_fake_input(m_connection, XCB_KEY_PRESS, keyCode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void XTestKeyboard::release(std::uint8_t keyCode) {
    xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, keyCode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

bool XTestKeyboard::typeKeysyms(std::initializer_list<std::uint32_t> keysyms) {
    std::vector<std::uint8_t> codes;
    for (const std::uint32_t keysym : keysyms) {
        codes.push_back(keyCodeOf(keysym));
        // All keysyms are resolved before the first press, so a failure leaves no key down.
        if (codes.back() == 0) return false;
    }
    type(codes);
    return true;
}

bool XTestKeyboard::grab(std::uint8_t keyCode, std::uint16_t modifiers) {
    const auto cookie = xcb_grab_key_checked(m_connection, 1, m_root, modifiers, keyCode, XCB_GRAB_MODE_ASYNC,
                                             XCB_GRAB_MODE_ASYNC);
    const std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(m_connection, cookie),
                                                                          &std::free);
    // The check waits for the server's verdict and yields null on success; a combination another
    // client has already grabbed yields an error.
    return !error;
}

void XTestKeyboard::sync() {
    // The server handles one client's requests in order, so this reply proves the earlier ones
    // were processed. Its content is dropped.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

} // namespace glimmerdeck::test
