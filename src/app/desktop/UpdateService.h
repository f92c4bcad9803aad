#pragma once

#include "app/desktop/SoftwareUpdater.h"

#include <QObject>

#include <functional>
#include <memory>

namespace glimmerdeck::app {

// The app's face of its updater: mirrors the updater's two flags as main-thread properties and
// writes the user's automatic-checks choice back to it, never echoing a value that came from it.
// Main thread; the updater's reports may come from any thread and are applied in later main-thread
// turns, after the service checks it still exists.
class UpdateService : public QObject {
    Q_OBJECT

public:
    // Starts the updater (`startUpdater`) at once and observes it for the service's life.
    explicit UpdateService(const std::function<std::unique_ptr<SoftwareUpdater>()>& startUpdater);
    ~UpdateService() override;

    // Over this build's updater, which never checks (InertSoftwareUpdater), with the user's settings.
    static UpdateService& shared();

    // Why there are no updates to check for here; none with a working updater. Fixed for the service's life.
    const std::optional<QString>& unavailableReason() const { return m_unavailableReason; }
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool automaticallyChecksForUpdates() const { return m_automaticallyChecksForUpdates; }
    // The settings window's switch; a changed value goes to the updater unless it holds it already.
    void setAutomaticallyChecksForUpdates(bool value);
    void checkForUpdates();

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void automaticallyChecksForUpdatesChanged();

private:
    void setCanCheckForUpdates(bool value);
    void syncAutomaticChecksFromUpdater(bool value);

    std::unique_ptr<SoftwareUpdater> m_updater;
    SoftwareUpdater::Observation m_canCheckObservation;
    SoftwareUpdater::Observation m_autoCheckObservation;
    std::optional<QString> m_unavailableReason;
    bool m_canCheckForUpdates = false;
    bool m_automaticallyChecksForUpdates = true;
    bool m_isSyncingAutoChecksFromUpdater = false;
};

} // namespace glimmerdeck::app
