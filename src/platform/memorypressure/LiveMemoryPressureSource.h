#pragma once

#include "core/Clock.h"
#include "platform/memorypressure/MemoryPressureSource.h"

#include <QString>

#include <functional>
#include <memory>

namespace glimmerdeck {
class ActorThread;
class Settings;
} // namespace glimmerdeck

namespace glimmerdeck::platform {

// Memory pressure from polling the kernel every pollInterval on the source's own thread: the PSI
// averages of <procRoot>/pressure/memory and MemAvailable/MemTotal of <procRoot>/meminfo. Polled
// because unprivileged PSI triggers need a newer kernel than the one this runs on; without PSI (the
// file missing or unreadable) the available share alone decides.
//
// Levels, with the marks read from the settings below when the source is made:
//  - critical: available below CriticalAvailablePercent, or full avg10 at or above CriticalFullAvg10;
//  - warning: otherwise available below WarningAvailablePercent, or some avg10 at or above
//    WarningSomeAvg10;
//  - normal: clear of both warning marks. Leaving critical for a share between the two available
//    marks goes to warning, never straight to normal.
// A change of level is sent at once (critical from warning sends critical, normal from either sends
// normal); a non-normal level is sent again every repeatInterval while it lasts, so a listener's own
// fallback only ends pressure that went away unseen. Normal is sent only on the change back; the
// first poll counts as coming from normal. A poll that cannot read meminfo sends nothing.
class LiveMemoryPressureSource final : public MemoryPressureSource {
public:
    // Percent of MemTotal (0-100) and PSI avg10 percentages, as doubles.
    static inline const QString warningAvailablePercentKey = QStringLiteral("MemoryPressureWarningAvailablePercent");
    static inline const QString criticalAvailablePercentKey = QStringLiteral("MemoryPressureCriticalAvailablePercent");
    static inline const QString warningSomeAvg10Key = QStringLiteral("MemoryPressureWarningSomeAvg10");
    static inline const QString criticalFullAvg10Key = QStringLiteral("MemoryPressureCriticalFullAvg10");

    static constexpr Nanoseconds pollInterval = std::chrono::seconds(2);
    static constexpr Nanoseconds repeatInterval = std::chrono::seconds(30);

    struct Thresholds {
        double warningAvailablePercent = 15;
        double criticalAvailablePercent = 7;
        double warningSomeAvg10 = 20;
        double criticalFullAvg10 = 10;

        // The defaults above, each replaced by its setting when that is set.
        static Thresholds fromSettings(const Settings& settings);
    };

    // Where the source's log lines go: the platform sits below the app's logger. Called on the
    // source's own thread.
    struct Log {
        std::function<void(const QString&)> info;
        std::function<void(const QString&)> warning;
    };

    // `clock` times the polls (its continuous time); `procRoot` stands for /proc.
    LiveMemoryPressureSource(std::shared_ptr<Clock> clock, const Settings& settings, Log log,
                             QString procRoot = QStringLiteral("/proc"));
    ~LiveMemoryPressureSource() override;
    LiveMemoryPressureSource(const LiveMemoryPressureSource&) = delete;
    LiveMemoryPressureSource& operator=(const LiveMemoryPressureSource&) = delete;

    // Polls at once, then every pollInterval. Logs which inputs it uses on the first poll.
    void start(Handler handler) override;

private:
    QCoro::Task<> run(Handler handler, CancellationToken token);

    const std::shared_ptr<Clock> m_clock;
    const Thresholds m_thresholds;
    const Log m_log;
    const QString m_procRoot;
    CancellationSource m_stop;
    std::unique_ptr<ActorThread> m_thread;
};

} // namespace glimmerdeck::platform
