/*
 * Acts over one XCB connection as window manager and clients at once. The constructor connects and
 * finds the root window; createWindow(), setTitle() and activate() then write properties and
 * finish with sync(), so another connection can read the result as soon as they return. They use
 * the connection unchecked, so isConnected() has to hold before any of them is called.
 */
#include "support/ScriptedWindowManager.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace glimmerdeck::test {

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    // Passing 0 makes the server create a name it does not know yet; a failed request yields no
    // reply and so XCB_ATOM_NONE.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

void setBytes(xcb_connection_t* connection, quint32 window, xcb_atom_t property, xcb_atom_t type, const QByteArray& bytes) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 8, uint32_t(bytes.size()),
                        bytes.constData());
}

} // namespace

ScriptedWindowManager::ScriptedWindowManager(const QByteArray& displayName) {
    int screenNumber = 0;
    m_connection = xcb_connect(displayName.constData(), &screenNumber);
    // xcb_connect() returns an object even when it fails, and that object still has to be
    // released.
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // The display name can pick the screen: ":5.1" gives 1, so the iterator steps once.
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    m_root = screens.data->root;
}

ScriptedWindowManager::~ScriptedWindowManager() {
    if (m_connection) xcb_disconnect(m_connection);
}

quint32 ScriptedWindowManager::createWindow(const Window& window) {
    const xcb_window_t id = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, id, m_root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    // An empty optional leaves its property off the window, while an empty string sets one of zero
    // length.
    if (window.title) {
        setBytes(m_connection, id, atom(m_connection, "_NET_WM_NAME"), atom(m_connection, "UTF8_STRING"),
                 window.title->toUtf8());
    }
    if (window.wmName) setBytes(m_connection, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, *window.wmName);
    if (window.wmClass) setBytes(m_connection, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, *window.wmClass);
    if (window.pid) {
        const uint32_t pid = *window.pid;
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, id, atom(m_connection, "_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
    m_clients.push_back(id);
    // The whole list is rewritten in creation order, after the window's own properties, so a
    // reader that finds the id there finds the properties too.
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, atom(m_connection, "_NET_CLIENT_LIST"),
                        XCB_ATOM_WINDOW, 32, uint32_t(m_clients.size()), m_clients.data());
    sync();
    return id;
}

void ScriptedWindowManager::setTitle(quint32 window, const QString& title) {
    setBytes(m_connection, window, atom(m_connection, "_NET_WM_NAME"), atom(m_connection, "UTF8_STRING"), title.toUtf8());
    sync();
}

void ScriptedWindowManager::activate(quint32 window) {
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, atom(m_connection, "_NET_ACTIVE_WINDOW"),
                        XCB_ATOM_WINDOW, 32, 1, &window);
    sync();
}

// A round trip: every request before it has been handled.
void ScriptedWindowManager::sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

} // namespace glimmerdeck::test
