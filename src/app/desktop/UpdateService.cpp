/*
 * Keeps main-thread copies of the updater's two flags and passes the user's changes back to it.
 * The updater's reports are queued to the event loop, where each is compared with the copy and
 * signalled only if it differs. While a reported value is applied,
 * m_isSyncingAutoChecksFromUpdater stops setAutomaticallyChecksForUpdates from writing it back.
 */
#include "app/desktop/UpdateService.h"

#include "app/desktop/InertSoftwareUpdater.h"
#include "core/Settings.h"

namespace glimmerdeck::app {

// m_updater is declared before m_unavailableReason, so it is already built when the reason is read
// from it.
UpdateService::UpdateService(const std::function<std::unique_ptr<SoftwareUpdater>()>& startUpdater)
    : m_updater(startUpdater()), m_unavailableReason(m_updater->unavailableReason()) {
    // A report goes to a later main-thread turn: a queued call to this object is dropped with it.
    m_canCheckObservation = m_updater->observeCanCheckForUpdates([this](std::optional<bool> value) {
        // A report without a value leaves the last known flag in place.
        if (!value) return;
        QMetaObject::invokeMethod(this, [this, v = *value] { setCanCheckForUpdates(v); }, Qt::QueuedConnection);
    });
    m_autoCheckObservation = m_updater->observeAutomaticallyChecksForUpdates([this](std::optional<bool> value) {
        if (!value) return;
        QMetaObject::invokeMethod(this, [this, v = *value] { syncAutomaticChecksFromUpdater(v); }, Qt::QueuedConnection);
    });
    m_isSyncingAutoChecksFromUpdater = true;
    // Read directly so the getter is right before the event loop runs; a queued first report with
    // the same value then changes nothing. m_canCheckForUpdates stays false until its own report
    // is applied.
    m_automaticallyChecksForUpdates = m_updater->automaticallyChecksForUpdates();
    m_isSyncingAutoChecksFromUpdater = false;
}

UpdateService::~UpdateService() {
    // No report runs once the observations are gone; queued ones die with this object.
    m_canCheckObservation.reset();
    m_autoCheckObservation.reset();
}

UpdateService& UpdateService::shared() {
    static UpdateService service([] { return std::make_unique<InertSoftwareUpdater>(std::make_shared<Settings>()); });
    return service;
}

void UpdateService::setAutomaticallyChecksForUpdates(bool value) {
    if (value == m_automaticallyChecksForUpdates) return;
    // Stored before the updater is written to, so the report that write causes finds an equal
    // value and ends there.
    m_automaticallyChecksForUpdates = value;
    Q_EMIT automaticallyChecksForUpdatesChanged();
    if (m_isSyncingAutoChecksFromUpdater || m_updater->automaticallyChecksForUpdates() == value) return;
    m_updater->setAutomaticallyChecksForUpdates(value);
}

void UpdateService::checkForUpdates() { m_updater->checkForUpdates(); }

void UpdateService::setCanCheckForUpdates(bool value) {
    if (value == m_canCheckForUpdates) return;
    m_canCheckForUpdates = value;
    Q_EMIT canCheckForUpdatesChanged();
}

void UpdateService::syncAutomaticChecksFromUpdater(bool value) {
    if (value == m_automaticallyChecksForUpdates) return;
    m_isSyncingAutoChecksFromUpdater = true;
    setAutomaticallyChecksForUpdates(value);
    m_isSyncingAutoChecksFromUpdater = false;
}

} // namespace glimmerdeck::app
