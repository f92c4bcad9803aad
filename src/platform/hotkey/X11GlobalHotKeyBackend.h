#pragma once

#include "platform/hotkey/GlobalHotKeyBackend.h"

namespace glimmerdeck::platform {

// The backend on an X11 desktop, over the application's own X connection (Qt's xcb platform):
//  - install: a native event filter that hands presses of the grabbed combinations to `handler`;
//    unavailableErr on another platform or in a Wayland session, where grabs miss the windows of
//    native clients;
//  - registerHotKey: a passive grab of the key with its modifiers on the root window, also with Caps
//    Lock and Num Lock on, so that their state does not matter; a combination another client grabbed
//    gives eventHotKeyExistsErr, any other X error its code negated;
//  - option is Alt and command is Super, at the modifier bits the server maps them to.
GlobalHotKeyBackend makeX11GlobalHotKeyBackend(HotKeyEventHandler handler);

} // namespace glimmerdeck::platform
