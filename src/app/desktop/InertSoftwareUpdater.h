#pragma once

#include "app/desktop/SoftwareUpdater.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace glimmerdeck {
class Settings;
}

namespace glimmerdeck::app {

// The updater of this build: it never checks, downloads or runs anything (the app has no verified
// way to fetch updates yet), so a check on request can never start. The user's choice for automatic
// checks is still kept, in the settings under `automaticChecksKey` (on when never set), ready for a
// real updater. Thread-safe; observers are called under its lock and must not call back into it.
class InertSoftwareUpdater final : public SoftwareUpdater {
public:
    static inline const QString automaticChecksKey = QStringLiteral("UpdateService.automaticallyChecksForUpdates");

    explicit InertSoftwareUpdater(std::shared_ptr<Settings> settings);

    static inline const QString unavailableText =
        QStringLiteral("This build cannot update itself: new versions come the way Glimmerdeck was installed.");

    std::optional<QString> unavailableReason() const override { return unavailableText; }
    bool canCheckForUpdates() const override { return false; }
    Observation observeCanCheckForUpdates(FlagObserver observer) override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool value) override;
    Observation observeAutomaticallyChecksForUpdates(FlagObserver observer) override;
    void checkForUpdates() override;

private:
    struct Observers;

    std::shared_ptr<Settings> m_settings;
    std::shared_ptr<Observers> m_observers;
};

} // namespace glimmerdeck::app
