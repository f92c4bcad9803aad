/*
 * Wraps one grab object in the four callbacks of a backend; each callback holds a shared pointer
 * to it, so the object lives until the last copy of them is gone.
 */
#include "platform/hotkey/X11GlobalHotKeyBackend.h"

#include "platform/hotkey/X11HotKeyGrabs.h"

#include <memory>

namespace glimmerdeck::platform {

GlobalHotKeyBackend makeX11GlobalHotKeyBackend(HotKeyEventHandler handler) {
    auto grabs = std::make_shared<X11HotKeyGrabs>(std::move(handler));
    return {
        [grabs](void* context) { return grabs->install(context); },
        [grabs](EventHandlerRef handler) { grabs->remove(handler); },
        [grabs](const GlobalHotKey& hotKey) { return grabs->grab(hotKey); },
        [grabs](HotKeyRef hotKey) { grabs->ungrab(hotKey); },
    };
}

} // namespace glimmerdeck::platform
