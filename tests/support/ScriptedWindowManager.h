#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

struct xcb_connection_t;

namespace glimmerdeck::test {

// Plays the window manager and its clients on a test display: makes top-level windows with the
// properties clients set, and keeps _NET_CLIENT_LIST and _NET_ACTIVE_WINDOW on the root as a window
// manager does. Every call returns once the server has applied it.
class ScriptedWindowManager {
public:
    struct Window {
        std::optional<QString> title;       // _NET_WM_NAME (UTF-8)
        std::optional<QByteArray> wmName;   // WM_NAME, raw Latin-1 bytes
        std::optional<quint32> pid;         // _NET_WM_PID
        std::optional<QByteArray> wmClass;  // WM_CLASS as set: "instance\0class\0"
    };

    explicit ScriptedWindowManager(const QByteArray& displayName);
    ~ScriptedWindowManager();
    ScriptedWindowManager(const ScriptedWindowManager&) = delete;
    ScriptedWindowManager& operator=(const ScriptedWindowManager&) = delete;

    bool isConnected() const { return m_connection != nullptr; }

    quint32 createWindow(const Window& window);
    void setTitle(quint32 window, const QString& title);
    void activate(quint32 window);

private:
    void sync();

    xcb_connection_t* m_connection = nullptr;
    quint32 m_root = 0;
    std::vector<quint32> m_clients;
};

} // namespace glimmerdeck::test
