/*
 * Keeps one global shortcut registered through a replaceable backend and remembers it in the
 * settings. Its state is a single lifecycle value: stopped with an optional error, or started with
 * a registration that is absent, live or failed. A failed one may still hold a live handle, when
 * the previous shortcut was put back. Changes pass through setLifecycle, which signals only real
 * differences. Registration is refused until start() has installed the event handler.
 */
#include "app/desktop/GlobalHotKeyService.h"

#include "core/Settings.h"
#include "logging/AppLogger.h"

namespace glimmerdeck::app {

namespace {

using platform::HotKeyStatus::eventHotKeyExistsErr;
using platform::HotKeyStatus::eventNotHandledErr;
using platform::HotKeyStatus::noErr;

QString messageFor(std::int32_t status) {
    return status == eventHotKeyExistsErr ? QStringLiteral("That shortcut is already in use. Choose another.")
                                          : QStringLiteral("Glimmerdeck couldn't register that shortcut. Choose another.");
}

// The text must end with an open "(status ", because the number and closing bracket are added
// here: status 5 ends the line with "(status 5)".
void logWarning(const char* text, std::int32_t status) {
    AppLogger::warning(QString::fromLatin1(text) + QString::number(status) + QLatin1Char(')'),
                       AppLogger::Category::appLifecycle);
}

} // namespace

const QString& GlobalHotKeyService::settingsKey() {
    static const QString key = QStringLiteral("GlobalHotKeyService.shortcut");
    return key;
}

// Only loads the stored shortcut; nothing is registered with the backend until start().
GlobalHotKeyService::GlobalHotKeyService(std::shared_ptr<Settings> settings, Backend backend, std::function<void()> action)
    : m_settings(std::move(settings)), m_backend(std::move(backend)), m_action(std::move(action)) {
    m_shortcut = loadShortcut();
}

GlobalHotKeyService::ShortcutMode GlobalHotKeyService::mode() const {
    return std::visit([](const auto& state) { return state.mode; }, m_lifecycle);
}

// A failed state can still own a handle, so callers that release or keep the registration must ask
// here instead of testing for Registered.
std::optional<GlobalHotKeyService::HotKeyRef> GlobalHotKeyService::activeHotKey() const {
    const auto* started = std::get_if<Started>(&m_lifecycle);
    if (!started) return std::nullopt;
    if (const auto* registered = std::get_if<Registered>(&started->registration)) return registered->handle;
    if (const auto* failed = std::get_if<Failed>(&started->registration)) return failed->restored;
    return std::nullopt;
}

std::optional<QString> GlobalHotKeyService::errorMessage() const {
    if (const auto* stopped = std::get_if<Stopped>(&m_lifecycle)) return stopped->error;
    // std::get throws on the wrong alternative; the Stopped check above leaves Started as the one
    // expected here.
    if (const auto* failed = std::get_if<Failed>(&std::get<Started>(m_lifecycle).registration)) return failed->message;
    return std::nullopt;
}

void GlobalHotKeyService::setLifecycle(const Lifecycle& lifecycle) {
    if (lifecycle == m_lifecycle) return;
    // Assigned before the signal, so a slot that reads the state sees the new one.
    m_lifecycle = lifecycle;
    Q_EMIT lifecycleChanged();
}

void GlobalHotKeyService::setShortcut(const GlobalHotKey& hotKey) {
    if (hotKey == m_shortcut) return;
    m_shortcut = hotKey;
    Q_EMIT shortcutChanged();
}

// A message takes precedence: with a handle it gives a failure whose old shortcut still works,
// without one a plain failure. A handle alone means registered, and neither leaves the default
// registration. While stopped, only the message is kept.
void GlobalHotKeyService::applyRegistrationResult(std::optional<HotKeyRef> handle, std::optional<QString> message) {
    const ShortcutMode current = mode();
    if (std::holds_alternative<Stopped>(m_lifecycle)) {
        setLifecycle(Stopped{current, std::move(message)});
        return;
    }
    Registration registration;
    if (message) {
        registration.emplace<Failed>(*message, handle);
    } else if (handle) {
        registration.emplace<Registered>(*handle);
    }
    setLifecycle(Started{current, std::move(registration)});
}

// Carries the error across the switch: stopping keeps it as the stopped error, and starting turns
// it into a failure with no handle. Starting twice changes nothing.
void GlobalHotKeyService::setStarted(bool started) {
    const ShortcutMode current = mode();
    if (!started) {
        setLifecycle(Stopped{current, errorMessage()});
        return;
    }
    const auto* stopped = std::get_if<Stopped>(&m_lifecycle);
    if (!stopped) return;
    if (stopped->error) {
        setLifecycle(Started{current, Failed{*stopped->error, std::nullopt}});
    } else {
        setLifecycle(Started{current, Unregistered{}});
    }
}

// Changes the mode in a copy and keeps the registration as it is; entering recording does not
// release the shortcut by itself.
void GlobalHotKeyService::setShortcutMode(ShortcutMode newMode) {
    Lifecycle updated = m_lifecycle;
    std::visit([newMode](auto& state) { state.mode = newMode; }, updated);
    setLifecycle(updated);
}

std::int32_t GlobalHotKeyService::registerHotKey(const GlobalHotKey& hotKey) {
    if (!std::holds_alternative<Started>(m_lifecycle)) return eventNotHandledErr;
    const Backend::RegisterResult result = m_backend.registerHotKey(hotKey);
    // The existing message is passed on, so a successful call does not clear an earlier error;
    // callers clear it themselves.
    applyRegistrationResult(result.hotKey, errorMessage());
    return result.status;
}

void GlobalHotKeyService::start() {
    if (std::holds_alternative<Started>(m_lifecycle)) return;
    const Backend::InstallResult result = m_backend.install(this);
    m_eventHandlerRef = result.handler;
    if (result.status == noErr) {
        // Must come before registering, which is refused while the lifecycle is stopped.
        setStarted(true);
        registerCurrentShortcut();
        return;
    }
    // The lifecycle stays stopped with this message, so start() can be tried again.
    applyRegistrationResult(activeHotKey(), QStringLiteral("Glimmerdeck couldn't start keyboard shortcut handling."));
    logWarning("Failed to install the global hot key event handler (status ", result.status);
}

void GlobalHotKeyService::registerCurrentShortcut() {
    const auto* started = std::get_if<Started>(&m_lifecycle);
    if (!started || started->mode == ShortcutMode::recording) return;
    if (std::holds_alternative<Registered>(started->registration)) return;
    // The previous shortcut is already live behind the error; registering again would claim it
    // twice.
    if (const auto* failed = std::get_if<Failed>(&started->registration); failed && failed->restored) return;

    const std::int32_t status = registerHotKey(m_shortcut);
    if (status == noErr) {
        applyRegistrationResult(activeHotKey(), std::nullopt);
    } else {
        applyRegistrationResult(activeHotKey(), messageFor(status));
        logWarning("Failed to register the global hot key (status ", status);
    }
}

void GlobalHotKeyService::unregisterCurrentShortcut() {
    const auto* started = std::get_if<Started>(&m_lifecycle);
    if (!started) return;
    const std::optional<HotKeyRef> handle = activeHotKey();
    if (!handle) return;
    const auto* failed = std::get_if<Failed>(&started->registration);
    // Copied before the state is replaced, since the pointer refers into it. The error thus
    // outlives the handle.
    const std::optional<QString> message = failed ? std::optional(failed->message) : std::nullopt;
    m_backend.unregisterHotKey(*handle);
    applyRegistrationResult(std::nullopt, message);
}

bool GlobalHotKeyService::replaceShortcut(const GlobalHotKey& hotKey) {
    // Already live, so only a leftover error is cleared.
    if (hotKey == m_shortcut && activeHotKey()) {
        applyRegistrationResult(activeHotKey(), std::nullopt);
        return true;
    }
    const GlobalHotKey old = m_shortcut;
    unregisterCurrentShortcut();
    const std::int32_t status = registerHotKey(hotKey);
    if (status == noErr) {
        // The shortcut is changed and saved only after the backend accepts it, so a refusal leaves
        // the old one in memory and in the settings.
        setShortcut(hotKey);
        applyRegistrationResult(activeHotKey(), std::nullopt);
        saveShortcut(hotKey);
        return true;
    }
    applyRegistrationResult(activeHotKey(), messageFor(status));
    logWarning("Failed to register a replacement global hot key (status ", status);
    // The message is set first so that this call keeps it: success gives a failure holding the old
    // shortcut's handle. In recording mode nothing is put back.
    if (mode() != ShortcutMode::recording) registerHotKey(old);
    return false;
}

void GlobalHotKeyService::stop() {
    // Has to precede setStarted(false), because unregistering does nothing once stopped.
    unregisterCurrentShortcut();
    if (m_eventHandlerRef) {
        m_backend.remove(*m_eventHandlerRef);
        m_eventHandlerRef.reset();
    }
    setStarted(false);
}

std::int32_t GlobalHotKeyService::handleHotKeyEvent(const platform::HotKeyID* event, void* userData) {
    if (!event || !userData) return eventNotHandledErr;
    // Both signature and id must match; other events are reported as not handled.
    if (event->signature != platform::HotKeyID::glimmerdeckSignature || event->id != 1) return eventNotHandledErr;
    static_cast<GlobalHotKeyService*>(userData)->m_action();
    return noErr;
}

GlobalHotKeyService::GlobalHotKey GlobalHotKeyService::loadShortcut() const {
    const std::optional<QString> stored = m_settings->stringValue(settingsKey());
    if (!stored) return GlobalHotKey::defaultShortcut();
    const std::optional<GlobalHotKey> decoded = GlobalHotKey::fromJson(stored->toUtf8());
    // A shortcut without modifiers or a key name is treated like missing or unreadable data and
    // gives the default.
    if (!decoded || decoded->modifiers.isEmpty() || decoded->keyName.isEmpty()) return GlobalHotKey::defaultShortcut();
    return *decoded;
}

void GlobalHotKeyService::saveShortcut(const GlobalHotKey& hotKey) {
    m_settings->setString(settingsKey(), QString::fromUtf8(hotKey.toJson()));
}

} // namespace glimmerdeck::app
