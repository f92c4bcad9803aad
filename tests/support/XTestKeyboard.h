#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <vector>

struct xcb_connection_t;

namespace glimmerdeck::test {

// A keyboard on a test display, as another client: types key combinations through the XTEST
// extension and grabs combinations on the root window. Every call returns once the server has
// applied it.
class XTestKeyboard {
public:
    explicit XTestKeyboard(const QByteArray& displayName);
    ~XTestKeyboard();
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    bool isConnected() const { return m_connection != nullptr; }

    // The key code that types `keysym` without shift; 0 when no key does.
    std::uint8_t keyCodeOf(std::uint32_t keysym) const;
    // Presses the keys in order, then releases them in reverse order.
    void type(const std::vector<std::uint8_t>& keyCodes);
    // Holds the key down (a modifier held through clicks) until release().
    void hold(std::uint8_t keyCode);
    void release(std::uint8_t keyCode);
    // Presses the keys that type these keysyms without shift together, as a chord; false, typing
    // nothing, when no key types one of them.
    bool typeKeysyms(std::initializer_list<std::uint32_t> keysyms);
    // Types printable ASCII text a key at a time, with shift where the keyboard needs it; false (after
    // typing what came before) at a character no key types.
    bool typeText(const QString& text);
    // True when the server granted the grab of the key with exactly these modifier bits.
    bool grab(std::uint8_t keyCode, std::uint16_t modifiers);

private:
    // The key code whose `column` (0 plain, 1 with shift) types `keysym`; 0 when none.
    std::uint8_t keyCodeIn(std::uint32_t keysym, int column) const;
    void sync();

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
};

} // namespace glimmerdeck::test
