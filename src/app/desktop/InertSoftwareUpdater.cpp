/*
 * Keeps the automatic-check choice in the settings and tells its observers of each set, while a
 * request to check is only logged. The setter stores the value and then calls the observers, under
 * the same mutex that guards registration and removal. The observer list lives in a shared block,
 * so an observation handle may outlive the updater.
 */
#include "app/desktop/InertSoftwareUpdater.h"

#include "core/Settings.h"
#include "logging/AppLogger.h"

#include <algorithm>

namespace glimmerdeck::app {

struct InertSoftwareUpdater::Observers {
    std::mutex mutex;
    std::vector<std::shared_ptr<FlagObserver>> automaticChecks;
};

InertSoftwareUpdater::InertSoftwareUpdater(std::shared_ptr<Settings> settings)
    : m_settings(std::move(settings)), m_observers(std::make_shared<Observers>()) {}

SoftwareUpdater::Observation InertSoftwareUpdater::observeCanCheckForUpdates(FlagObserver observer) {
    // The flag never changes: the initial report is the only one.
    observer(false);
    return std::make_shared<int>(0);
}

bool InertSoftwareUpdater::automaticallyChecksForUpdates() const {
    return m_settings->boolValue(automaticChecksKey).value_or(true);
}

void InertSoftwareUpdater::setAutomaticallyChecksForUpdates(bool value) {
    // Held over both the write and the reports, so observers hear values in the order they were
    // stored; setting the same value again is reported too.
    std::lock_guard lock(m_observers->mutex);
    m_settings->setBool(automaticChecksKey, value);
    for (const auto& observer : m_observers->automaticChecks) (*observer)(value);
}

SoftwareUpdater::Observation InertSoftwareUpdater::observeAutomaticallyChecksForUpdates(FlagObserver observer) {
    auto shared = std::make_shared<FlagObserver>(std::move(observer));
    {
        // The current value goes out and the observer joins the list under one lock, so no set can
        // fall between the two and be missed.
        std::lock_guard lock(m_observers->mutex);
        (*shared)(automaticallyChecksForUpdates());
        m_observers->automaticChecks.push_back(shared);
    }
    // Dropping the handle removes the observer under the lock, so no report of it is in flight after.
    std::weak_ptr<Observers> observers = m_observers;
    return std::shared_ptr<void>(nullptr, [observers, raw = shared.get()](void*) {
        if (const auto alive = observers.lock()) {
            std::lock_guard lock(alive->mutex);
            std::erase_if(alive->automaticChecks, [raw](const auto& candidate) { return candidate.get() == raw; });
        }
    });
}

void InertSoftwareUpdater::checkForUpdates() {
    AppLogger::info(QStringLiteral("Update checks are not available in this build"), AppLogger::Category::appLifecycle);
}

} // namespace glimmerdeck::app
