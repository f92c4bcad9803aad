#pragma once

#include "platform/hotkey/GlobalHotKey.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace glimmerdeck::platform {

// Statuses of the hot-key backend: 0 is success.
namespace HotKeyStatus {
inline constexpr std::int32_t noErr = 0;
// The event is not for this handler; other handlers see it.
inline constexpr std::int32_t eventNotHandledErr = -9874;
// Another client holds the combination.
inline constexpr std::int32_t eventHotKeyExistsErr = -9878;
// Key handling is impossible here: no X11 connection, or a Wayland session whose windows a grab misses.
inline constexpr std::int32_t unavailableErr = -9870;
} // namespace HotKeyStatus

// Opaque references the backend hands out.
struct HotKeyRef {
    std::uint64_t value = 0;
    friend bool operator==(HotKeyRef, HotKeyRef) = default;
};
struct EventHandlerRef {
    std::uint64_t value = 0;
    friend bool operator==(EventHandlerRef, EventHandlerRef) = default;
};

// What a press of a registered shortcut carries: the signature "GLDK" and id 1.
struct HotKeyID {
    std::uint32_t signature = 0;
    std::uint32_t id = 0;
    static constexpr std::uint32_t glimmerdeckSignature = ('G' << 24) | ('L' << 16) | ('D' << 8) | 'K';
};

// Called on the main thread for a press of a registered shortcut, with the context given to install;
// returns noErr when it handled the press, anything else to leave it to others.
using HotKeyEventHandler = std::function<std::int32_t(const HotKeyID* event, void* context)>;

// The platform's system-wide shortcuts, as four operations, so that the logic above them runs without
// the platform in tests. Main thread only.
struct GlobalHotKeyBackend {
    struct InstallResult {
        std::int32_t status = HotKeyStatus::noErr;
        std::optional<EventHandlerRef> handler;
    };
    struct RegisterResult {
        std::int32_t status = HotKeyStatus::noErr;
        std::optional<HotKeyRef> hotKey;
    };

    // Starts delivering presses to the backend's handler with `context`.
    std::function<InstallResult(void* context)> install;
    std::function<void(EventHandlerRef)> remove;
    // Takes the combination system-wide; every press of it goes to the installed handler.
    std::function<RegisterResult(const GlobalHotKey&)> registerHotKey;
    std::function<void(HotKeyRef)> unregisterHotKey;
};

} // namespace glimmerdeck::platform
