#pragma once

#include "platform/hotkey/GlobalHotKeyBackend.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <map>

struct xcb_connection_t;

namespace glimmerdeck::platform {

// The key grabs of the X11 backend and the filter that sees their presses. Main thread only.
class X11HotKeyGrabs final : public QAbstractNativeEventFilter {
public:
    explicit X11HotKeyGrabs(HotKeyEventHandler handler);

    GlobalHotKeyBackend::InstallResult install(void* context);
    void remove(EventHandlerRef handler);
    GlobalHotKeyBackend::RegisterResult grab(const GlobalHotKey& hotKey);
    void ungrab(HotKeyRef hotKey);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        std::uint8_t keyCode = 0;
        std::uint16_t modifiers = 0;
    };
    // The modifier bits the server gives Alt, Super and Num Lock.
    struct ModifierBits {
        std::uint16_t alt = 0;
        std::uint16_t super = 0;
        std::uint16_t numLock = 0;
    };

    static ModifierBits readModifierBits(xcb_connection_t* connection);
    std::uint16_t maskOf(GlobalHotKey::Modifiers modifiers) const;
    // The grab and its Caps Lock and Num Lock variants.
    std::uint16_t lockVariant(int index) const;
    void ungrabAllVariants(const Grab& grab);

    HotKeyEventHandler m_handler;
    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    ModifierBits m_bits;
    void* m_context = nullptr;
    bool m_installed = false;
    std::uint64_t m_lastRef = 0;
    std::map<std::uint64_t, Grab> m_grabs;
};

} // namespace glimmerdeck::platform
