/*
 * Takes key combinations on the X11 root window and turns their presses into handler calls.
 * Installing comes first, since it fetches the connection, root window and modifier bits that
 * grabbing, releasing and filtering rely on. A successful grab is kept in a map under a new
 * reference number, and the event filter searches that map by key code and modifier mask. The
 * server treats Caps Lock and Num Lock as modifiers, so a combination is grabbed and released in
 * four variants, while the filter strips both bits before comparing.
 */
#include "platform/hotkey/X11HotKeyGrabs.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace glimmerdeck::platform {

namespace {

constexpr std::uint32_t kAltKeysym = 0xffe9;     // Alt_L
constexpr std::uint32_t kSuperKeysym = 0xffeb;   // Super_L
constexpr std::uint32_t kNumLockKeysym = 0xff7f; // Num_Lock
constexpr int kLockVariants = 4;
// Leaves out the mouse button bits that a key event's state also carries, so a press with a button
// held down still matches.
constexpr std::uint16_t kModifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 |
                                        XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;

// xcb allocates replies and errors with malloc and leaves them to the caller to free.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// An X11 connection alone proves little: under Wayland it may come from XWayland, so the
// environment is asked too.
bool isWaylandSession() {
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// X error codes fit in one byte, so negated they stay within -255..-1 and cannot collide with the
// statuses around -9870.
std::int32_t statusOf(const xcb_generic_error_t& error) {
    return error.error_code == XCB_ACCESS ? HotKeyStatus::eventHotKeyExistsErr : -std::int32_t(error.error_code);
}

} // namespace

X11HotKeyGrabs::X11HotKeyGrabs(HotKeyEventHandler handler) : m_handler(std::move(handler)) {}

GlobalHotKeyBackend::InstallResult X11HotKeyGrabs::install(void* context) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || isWaylandSession()) return {HotKeyStatus::unavailableErr, std::nullopt};
    m_connection = x11->connection();
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    m_bits = readModifierBits(m_connection);
    m_context = context;
    m_installed = true;
    QCoreApplication::instance()->installNativeEventFilter(this);
    return {HotKeyStatus::noErr, EventHandlerRef{1}};
}

// Keeps the connection and the stored grabs, so references can still be released afterwards. A
// second call does nothing.
void X11HotKeyGrabs::remove(EventHandlerRef) {
    if (!m_installed) return;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    m_installed = false;
    m_context = nullptr;
}

X11HotKeyGrabs::ModifierBits X11HotKeyGrabs::readModifierBits(xcb_connection_t* connection) {
    // Defaults of nearly every server, for a server that does not answer.
    ModifierBits bits{XCB_MOD_MASK_1, XCB_MOD_MASK_4, XCB_MOD_MASK_2};
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int keyCount = setup->max_keycode - setup->min_keycode + 1;
    // Both requests go out before either reply is awaited, which costs one round trip instead of
    // two.
    const auto keyboardCookie = xcb_get_keyboard_mapping(connection, setup->min_keycode, std::uint8_t(keyCount));
    const auto modifierCookie = xcb_get_modifier_mapping(connection);
    const Reply<xcb_get_keyboard_mapping_reply_t> keyboard(
        xcb_get_keyboard_mapping_reply(connection, keyboardCookie, nullptr), &std::free);
    const Reply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(connection, modifierCookie, nullptr), &std::free);
    if (!keyboard || !modifiers) return bits;

    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(keyboard.get());
    const int keysymCount = xcb_get_keyboard_mapping_keysyms_length(keyboard.get());
    const int perKey = keyboard->keysyms_per_keycode;
    const xcb_keycode_t* modifierKeys = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int perModifier = modifiers->keycodes_per_modifier;
    // The modifier mapping is eight rows of perModifier key codes, for Shift, Lock, Control and
    // Mod1 to Mod5. The row holding a key that produces the wanted keysym gives the bit: Alt_L
    // found in row 3 yields 1 << 3 = 8, which is Mod1.
    auto bitOf = [&](xcb_keysym_t wanted, std::uint16_t fallback) -> std::uint16_t {
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int slot = 0; slot < perModifier; ++slot) {
                const xcb_keycode_t key = modifierKeys[modifier * perModifier + slot];
                // Unused slots hold 0, below the lowest key code; without this check the index
                // would go negative.
                if (key < setup->min_keycode) continue;
                for (int column = 0; column < perKey; ++column) {
                    const int index = (key - setup->min_keycode) * perKey + column;
                    if (index < keysymCount && keysyms[index] == wanted) return std::uint16_t(1u << modifier);
                }
            }
        }
        return fallback;
    };
    return {bitOf(kAltKeysym, bits.alt), bitOf(kSuperKeysym, bits.super), bitOf(kNumLockKeysym, bits.numLock)};
}

// With Alt on Mod1, option and shift give 0x08 | 0x01 = 0x09.
std::uint16_t X11HotKeyGrabs::maskOf(GlobalHotKey::Modifiers modifiers) const {
    std::uint16_t mask = 0;
    if (modifiers.contains(GlobalHotKey::Modifiers::shift)) mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers.contains(GlobalHotKey::Modifiers::control)) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers.contains(GlobalHotKey::Modifiers::option)) mask |= m_bits.alt;
    if (modifiers.contains(GlobalHotKey::Modifiers::command)) mask |= m_bits.super;
    return mask;
}

// Index 0 adds nothing, 1 Caps Lock, 2 Num Lock and 3 both.
std::uint16_t X11HotKeyGrabs::lockVariant(int index) const {
    std::uint16_t extra = 0;
    if (index & 1) extra |= XCB_MOD_MASK_LOCK;
    if (index & 2) extra |= m_bits.numLock;
    return extra;
}

GlobalHotKeyBackend::RegisterResult X11HotKeyGrabs::grab(const GlobalHotKey& hotKey) {
    if (!m_connection) return {HotKeyStatus::unavailableErr, std::nullopt};
    // A key code outside the server's range would be cut to 8 bits and grab another key.
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    if (hotKey.keyCode < setup->min_keycode || hotKey.keyCode > setup->max_keycode) {
        // The same status the server's own BadValue error would lead to.
        return {-std::int32_t(XCB_VALUE), std::nullopt};
    }
    const Grab grab{std::uint8_t(hotKey.keyCode), maskOf(hotKey.modifiers)};
    xcb_void_cookie_t cookies[kLockVariants];
    for (int variant = 0; variant < kLockVariants; ++variant) {
        cookies[variant] = xcb_grab_key_checked(m_connection, 1, m_root, grab.modifiers | lockVariant(variant),
                                                grab.keyCode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
    std::int32_t status = HotKeyStatus::noErr;
    // Each cookie is checked even after a failure, so that its error is collected and freed; the
    // first error decides the status.
    for (const xcb_void_cookie_t cookie : cookies) {
        const Reply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie), &std::free);
        if (error && status == HotKeyStatus::noErr) status = statusOf(*error);
    }
    if (status != HotKeyStatus::noErr) {
        // Half a grab would fire only in some lock states.
        ungrabAllVariants(grab);
        return {status, std::nullopt};
    }
    // Counting starts at 1 and numbers are not reused, so a stale reference cannot release a newer
    // grab.
    m_grabs.emplace(++m_lastRef, grab);
    return {HotKeyStatus::noErr, HotKeyRef{m_lastRef}};
}

void X11HotKeyGrabs::ungrab(HotKeyRef hotKey) {
    const auto found = m_grabs.find(hotKey.value);
    if (found == m_grabs.end()) return;
    const Grab grab = found->second;
    // Erased before the search below, which would otherwise find this very entry and keep the
    // grab.
    m_grabs.erase(found);
    for (const auto& [ref, other] : m_grabs) {
        // The server keeps one grab per combination and client: another reference still needs it.
        if (other.keyCode == grab.keyCode && other.modifiers == grab.modifiers) return;
    }
    ungrabAllVariants(grab);
}

void X11HotKeyGrabs::ungrabAllVariants(const Grab& grab) {
    for (int variant = 0; variant < kLockVariants; ++variant) {
        xcb_ungrab_key(m_connection, grab.keyCode, m_root, grab.modifiers | lockVariant(variant));
    }
    // No reply is awaited here, so without a flush the requests could linger in the output buffer.
    xcb_flush(m_connection);
}

bool X11HotKeyGrabs::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!m_installed || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client; masking it off leaves the event type.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    const auto* press = static_cast<const xcb_key_press_event_t*>(message);
    // With Num Lock on Mod2, Alt+Shift arrives as 0x19 and is compared as 0x09, the mask stored by
    // grab.
    const std::uint16_t state = press->state & kModifierBits & ~(XCB_MOD_MASK_LOCK | m_bits.numLock);
    for (const auto& [ref, grab] : m_grabs) {
        if (grab.keyCode != press->detail || grab.modifiers != state) continue;
        const HotKeyID id{HotKeyID::glimmerdeckSignature, 1};
        // Leaves the loop at the first match: a combination held by two references calls the
        // handler once, and the handler may change the map because iteration does not resume. True
        // keeps the event from Qt; any status but noErr lets it through.
        return m_handler(&id, m_context) == HotKeyStatus::noErr;
    }
    return false;
}

} // namespace glimmerdeck::platform
