#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>

class QKeyEvent;

namespace glimmerdeck::platform {

// One system-wide keyboard shortcut: a key by its position on the keyboard (the X11 key code, the
// same whatever the layout), modifiers, and the key's name as shown to the user.
struct GlobalHotKey {
    // An option set over 8 bits; every 8-bit value is accepted.
    class Modifiers {
    public:
        // command is the Super key on this desktop.
        enum Member : std::uint8_t { command = 1, option = 2, control = 4, shift = 8 };

        constexpr Modifiers() = default;
        constexpr explicit Modifiers(std::uint8_t rawValue) : m_raw(rawValue) {}
        constexpr Modifiers(std::initializer_list<Member> members) {
            for (const Member member : members) m_raw |= member;
        }

        constexpr std::uint8_t rawValue() const { return m_raw; }
        constexpr bool contains(Member member) const { return (m_raw & member) != 0; }
        constexpr bool isEmpty() const { return m_raw == 0; }
        friend constexpr bool operator==(Modifiers, Modifiers) = default;

    private:
        std::uint8_t m_raw = 0;
    };

    std::uint32_t keyCode = 0;
    Modifiers modifiers;
    QString keyName;

    friend bool operator==(const GlobalHotKey&, const GlobalHotKey&) = default;

    // Alt+Shift+F: key code 41, option and shift, "F".
    static GlobalHotKey defaultShortcut();

    // The names of the members present, each followed by "+", always in the order Ctrl, Alt, Shift,
    // Super ("Ctrl+Alt+Shift+Super+" for all four; empty for none); the shortcut reads as these
    // followed by its key name.
    static QString modifierSymbols(Modifiers modifiers);
    // The key's name for a key-down event: a named key by the table, else the key's character
    // without modifiers, upper-cased; nothing for a key without a printable character.
    static std::optional<QString> keyNameForEvent(const QKeyEvent& event);

    // {"keyCode":…,"modifiers":…,"keyName":…} in this order.
    QByteArray toJson() const;
    // Nothing unless all three keys are there with values of their types and ranges.
    static std::optional<GlobalHotKey> fromJson(const QByteArray& json);
};

} // namespace glimmerdeck::platform
