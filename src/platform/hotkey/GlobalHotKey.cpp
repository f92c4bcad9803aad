/*
 * Turns shortcuts into what a person reads and into what is stored. The display text has two
 * sources: modifierSymbols writes the modifiers as a prefix, and keyNameForEvent finds the key's
 * label, first in the table of named keys and then from the character Qt reports. toJson and
 * fromJson carry the key code, the modifier bits and the label, and fromJson gives nullopt for
 * input that lacks one of them or has it in the wrong type or range.
 */
#include "platform/hotkey/GlobalHotKey.h"

#include <QKeyEvent>

#include <nlohmann/json.hpp>

#include <limits>
#include <map>

namespace glimmerdeck::platform {

namespace {

// Keys whose names are no character of their own.
const std::map<int, QString>& namedKeys() {
    // Built on the first call and shared afterwards; the lookup below compares iterators from two
    // calls, which works because both refer to this one map.
    static const std::map<int, QString> names = [] {
        std::map<int, QString> table{
            {Qt::Key_Return, QStringLiteral("Return")},   {Qt::Key_Tab, QStringLiteral("Tab")},         {Qt::Key_Space, QStringLiteral("Space")},
            // Shift+Tab arrives as its own key; it is the Tab key all the same.
            {Qt::Key_Backtab, QStringLiteral("Tab")},
            {Qt::Key_Backspace, QStringLiteral("Backspace")}, {Qt::Key_Escape, QStringLiteral("Esc")},
            {Qt::Key_Home, QStringLiteral("Home")},       {Qt::Key_PageUp, QStringLiteral("Page Up")},
            {Qt::Key_Delete, QStringLiteral("Delete")},   {Qt::Key_End, QStringLiteral("End")},
            {Qt::Key_PageDown, QStringLiteral("Page Down")}, {Qt::Key_Left, QStringLiteral("Left")},
            {Qt::Key_Right, QStringLiteral("Right")},     {Qt::Key_Down, QStringLiteral("Down")},
            {Qt::Key_Up, QStringLiteral("Up")},
        };
        // Relies on Qt numbering the function keys in a row: number 5 gives Key_F1 + 4, which is
        // Key_F5.
        for (int number = 1; number <= 20; ++number) table[Qt::Key_F1 + number - 1] = QStringLiteral("F%1").arg(number);
        return table;
    }();
    return names;
}

} // namespace

GlobalHotKey GlobalHotKey::defaultShortcut() {
    return {41, Modifiers{Modifiers::option, Modifiers::shift}, QStringLiteral("F")};
}

QString GlobalHotKey::modifierSymbols(Modifiers modifiers) {
    // The order is fixed here, whatever order the set was built in, and each part ends in "+" so
    // that a key name can follow: control with shift gives "Ctrl+Shift+".
    QString symbols;
    if (modifiers.contains(Modifiers::control)) symbols += QStringLiteral("Ctrl+");
    if (modifiers.contains(Modifiers::option)) symbols += QStringLiteral("Alt+");
    if (modifiers.contains(Modifiers::shift)) symbols += QStringLiteral("Shift+");
    if (modifiers.contains(Modifiers::command)) symbols += QStringLiteral("Super+");
    return symbols;
}

std::optional<QString> GlobalHotKey::keyNameForEvent(const QKeyEvent& event) {
    // The table goes first because Space is also a plain character (0x20) and would otherwise get
    // a blank as its name.
    if (const auto named = namedKeys().find(event.key()); named != namedKeys().end()) return named->second;
    // Qt names a character key by its character as typed without modifiers (Key_A for a and A);
    // keys without a character lie above the Unicode range.
    const int key = event.key();
    if (key <= 0 || key > 0x10FFFF) return std::nullopt;
    const char32_t character = static_cast<char32_t>(key);
    const QString name = QString::fromUcs4(&character, 1).toUpper();
    // Upper-casing can lengthen the text (ß becomes SS), so every resulting character is checked.
    for (const char32_t scalar : name.toUcs4()) {
        if (QChar::category(scalar) == QChar::Other_Control) return std::nullopt;
    }
    return name;
}

QByteArray GlobalHotKey::toJson() const {
    // ordered_json keeps the keys in the order written here, where the plain json type would sort
    // them.
    const nlohmann::ordered_json json{
        {"keyCode", keyCode}, {"modifiers", modifiers.rawValue()}, {"keyName", keyName.toStdString()}};
    return QByteArray::fromStdString(json.dump());
}

std::optional<GlobalHotKey> GlobalHotKey::fromJson(const QByteArray& json) {
    // With exceptions turned off, malformed text gives a discarded value, which is no object and
    // so fails the next test.
    const nlohmann::json parsed = nlohmann::json::parse(json.toStdString(), nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    const auto keyCode = parsed.find("keyCode");
    const auto modifiers = parsed.find("modifiers");
    const auto keyName = parsed.find("keyName");
    if (keyCode == parsed.end() || modifiers == parsed.end() || keyName == parsed.end()) return std::nullopt;
    // The range is checked on 64 bits before narrowing, since 4294967296 would wrap to key code 0.
    // Negative numbers and fractions are not unsigned and fail the first half.
    if (!keyCode->is_number_unsigned() || keyCode->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    // Same order for the single byte: 256 would wrap to no modifiers at all.
    if (!modifiers->is_number_unsigned() || modifiers->get<std::uint64_t>() > std::numeric_limits<std::uint8_t>::max()) {
        return std::nullopt;
    }
    if (!keyName->is_string()) return std::nullopt;
    return GlobalHotKey{keyCode->get<std::uint32_t>(), Modifiers(modifiers->get<std::uint8_t>()),
                        QString::fromStdString(keyName->get<std::string>())};
}

} // namespace glimmerdeck::platform
