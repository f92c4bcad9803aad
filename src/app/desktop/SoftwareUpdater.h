#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::app {

// What the update service needs of an updater: two observable flags (whether a check on request
// can start, whether it checks on its own), writing the second, and the check on request.
// Observers may be called on any thread; a report may come without a value. An observation ends
// when its handle is dropped: no report of it runs or starts afterwards.
class SoftwareUpdater {
public:
    using FlagObserver = std::function<void(std::optional<bool>)>;
    using Observation = std::shared_ptr<void>;

    virtual ~SoftwareUpdater() = default;

    // Why this build cannot update itself, in one line for the person; none when it has an updater.
    virtual std::optional<QString> unavailableReason() const = 0;
    virtual bool canCheckForUpdates() const = 0;
    // Reports the current value at once, then every change.
    virtual Observation observeCanCheckForUpdates(FlagObserver observer) = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool value) = 0;
    // Reports the current value at once, then every write.
    virtual Observation observeAutomaticallyChecksForUpdates(FlagObserver observer) = 0;
    // Everything the user sees from then on belongs to the updater.
    virtual void checkForUpdates() = 0;
};

} // namespace glimmerdeck::app
