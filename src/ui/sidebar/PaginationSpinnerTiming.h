#pragma once

#include "core/CancellationToken.h"
#include "core/Clock.h"
#include "core/TaskScope.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace glimmerdeck::ui {

// When the paging spinner shows: only once a load has lasted showDelay, so that quick loads never
// flash it, and once shown for at least minimumVisible, so that it never blinks off right after it
// came up. A load that starts again while the spinner holds carries on its first visible period.
//
// Each change of the loading flag (and each time the owner comes on screen) starts a new run on the
// next turn of the event loop, cancelling the one before: the run applies the flag to the phase,
// then sleeps on the injected clock until the phase's deadline and ticks, until the phase needs no
// deadline. Times are uptime readings; sleeps go through the clock. Main thread only.
class PaginationSpinnerTiming final : public QObject {
    Q_OBJECT

public:
    static constexpr Nanoseconds showDelay = std::chrono::milliseconds(300);
    static constexpr Nanoseconds minimumVisible = std::chrono::milliseconds(400);

    enum class Stage {
        hidden,
        // Loading; the spinner shows at `time` if loading still runs then.
        waiting,
        // Shown since `time`.
        visible,
        // Loading ended; the spinner stays until `time` to complete its minimum.
        holding,
    };

    struct Phase {
        Stage stage = Stage::hidden;
        Nanoseconds time{0};

        bool showsSpinner() const { return stage == Stage::visible || stage == Stage::holding; }
        std::optional<Nanoseconds> deadline() const;
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    // The phase after the loading flag was read as `loading` at `now`.
    static Phase afterLoadingChange(Phase phase, bool loading, Nanoseconds now);
    // The phase after a wake-up at `now`: a deadline that has come moves waiting on to visible and
    // holding on to hidden.
    static Phase afterTick(Phase phase, Nanoseconds now);

    explicit PaginationSpinnerTiming(std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~PaginationSpinnerTiming() override;

    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    // On screen: a run starts with the current flag. Off screen: the run is cancelled and the phase
    // goes back to hidden.
    void setActive(bool active);
    bool isActive() const { return m_active; }

    Phase phase() const { return m_phase; }
    bool isSpinnerVisible() const { return m_phase.showsSpinner(); }

Q_SIGNALS:
    void spinnerVisibleChanged(bool visible);

private:
    void restart();
    void cancelRun();
    void setPhase(Phase phase);
    QCoro::Task<> run(bool loading, CancellationToken token);

    const std::shared_ptr<Clock> m_clock;
    bool m_loading = false;
    bool m_active = false;
    Phase m_phase;
    std::shared_ptr<CancellationSource> m_run;
    TaskScope m_scope; // last: a run goes before the state it touches
};

} // namespace glimmerdeck::ui
