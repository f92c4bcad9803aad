#pragma once

#include "platform/hotkey/GlobalHotKeyBackend.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace glimmerdeck {
class Settings;
}

namespace glimmerdeck::app {

// The focus-search shortcut that works while any other application is in front: the current
// combination, kept in the user's settings under "GlobalHotKeyService.shortcut", registered through
// the backend, and the state and message the settings window shows. Main thread only.
class GlobalHotKeyService : public QObject {
    Q_OBJECT

public:
    using Backend = platform::GlobalHotKeyBackend;
    using GlobalHotKey = platform::GlobalHotKey;
    using HotKeyRef = platform::HotKeyRef;

    enum class ShortcutMode { listening, recording };

    // What the platform holds for the shortcut.
    struct Registered {
        HotKeyRef handle;
        friend bool operator==(const Registered&, const Registered&) = default;
    };
    struct Failed {
        QString message;
        // The previous shortcut, put back after a failed replacement.
        std::optional<HotKeyRef> restored;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Unregistered {
        friend bool operator==(const Unregistered&, const Unregistered&) = default;
    };
    using Registration = std::variant<Unregistered, Registered, Failed>;

    struct Stopped {
        ShortcutMode mode = ShortcutMode::listening;
        std::optional<QString> error;
        friend bool operator==(const Stopped&, const Stopped&) = default;
    };
    struct Started {
        ShortcutMode mode = ShortcutMode::listening;
        Registration registration;
        friend bool operator==(const Started&, const Started&) = default;
    };
    using Lifecycle = std::variant<Stopped, Started>;

    static const QString& settingsKey();

    // `action` runs on a press of the shortcut.
    GlobalHotKeyService(std::shared_ptr<Settings> settings, Backend backend, std::function<void()> action);

    const GlobalHotKey& shortcut() const { return m_shortcut; }
    const Lifecycle& lifecycle() const { return m_lifecycle; }
    // The text the settings window shows with a warning symbol; nothing when all is well.
    std::optional<QString> errorMessage() const;

    void start();
    void stop();
    void setShortcutMode(ShortcutMode mode);
    void registerCurrentShortcut();
    void unregisterCurrentShortcut();
    // True when `hotKey` is in force afterwards.
    bool replaceShortcut(const GlobalHotKey& hotKey);

    // The backend's handler: runs the action of the service in `userData` for a press of its shortcut.
    static std::int32_t handleHotKeyEvent(const platform::HotKeyID* event, void* userData);

Q_SIGNALS:
    void shortcutChanged();
    void lifecycleChanged();

private:
    ShortcutMode mode() const;
    std::optional<HotKeyRef> activeHotKey() const;
    std::int32_t registerHotKey(const GlobalHotKey& hotKey);
    void applyRegistrationResult(std::optional<HotKeyRef> handle, std::optional<QString> message);
    void setStarted(bool started);
    void setLifecycle(const Lifecycle& lifecycle);
    void setShortcut(const GlobalHotKey& hotKey);
    GlobalHotKey loadShortcut() const;
    void saveShortcut(const GlobalHotKey& hotKey);

    std::shared_ptr<Settings> m_settings;
    Backend m_backend;
    std::function<void()> m_action;
    GlobalHotKey m_shortcut;
    Lifecycle m_lifecycle = Stopped{};
    std::optional<platform::EventHandlerRef> m_eventHandlerRef;
};

} // namespace glimmerdeck::app
