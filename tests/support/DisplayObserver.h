#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

struct xcb_connection_t;

namespace glimmerdeck::test {

// A test display as another client sees it: the top-level windows on screen by their titles (a window
// manager's frames by their clients' titles, placed where the clients are), and the screen's pixels.
// What a person sees, read without asking the program that shows it.
class DisplayObserver {
public:
    explicit DisplayObserver(const QByteArray& displayName);
    ~DisplayObserver();
    DisplayObserver(const DisplayObserver&) = delete;
    DisplayObserver& operator=(const DisplayObserver&) = delete;

    bool isConnected() const { return m_connection != nullptr; }

    // The titles of the mapped top-level windows, bottom to top.
    QStringList windowTitles() const;
    // The mapped top-level windows with their places, bottom to top (untitled ones too: menus, pop-ups).
    std::vector<std::pair<QString, QRect>> windows() const;
    // The frame on the screen of the topmost mapped top-level window titled `title`; none when no such
    // window is mapped.
    std::optional<QRect> window(const QString& title) const;
    // The title of the top-level window that holds the keyboard focus; empty when none does.
    QString focusedTitle() const;
    // Polls until a window titled `title` is mapped (or, with `shown` false, none is) or `timeout` passed.
    bool waitForWindow(const QString& title, std::chrono::milliseconds timeout, bool shown = true) const;
    // The whole screen; a null image when the server gives none.
    QImage grab() const;
    // A window manager has announced itself on the screen (_NET_SUPPORTING_WM_CHECK).
    bool hasWindowManager() const;

private:
    struct TopLevel {
        quint32 id;
        QString title;
        QRect frame;
    };
    std::vector<TopLevel> topLevels() const;
    QString titleOf(quint32 window) const;
    std::optional<std::pair<QString, QRect>> titledClient(quint32 window, int depth) const;

    xcb_connection_t* m_connection = nullptr;
    quint32 m_root = 0;
    quint32 m_netWmName = 0;
    quint32 m_utf8String = 0;
};

} // namespace glimmerdeck::test
