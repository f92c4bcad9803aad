#pragma once

#include "core/Clock.h"
#include "core/LaunchTimingMarking.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace glimmerdeck {

// The launch profiler: records each phase the first time it is marked, with its count and the
// monotonic time since the recorder was made. A recorder made switched off records nothing.
//
// Marks come before logging is set up, so they are kept until a sink takes them: setSink() hands the
// new sink every mark made so far, in order, and each later mark is handed over as it is made.
// mark() and setSink() belong to one thread (the main thread); records() may be read from any.
// The sink is never called under the recorder's lock, so it may read the recorder.
class LaunchTiming final : public LaunchTimingMarking {
public:
    struct Record {
        LaunchPhase phase;
        std::optional<qint64> count;
        Nanoseconds elapsed; // since the recorder was made

        friend bool operator==(const Record&, const Record&) = default;
    };
    using Sink = std::function<void(const Record&)>;

    explicit LaunchTiming(bool isEnabled, std::shared_ptr<Clock> clock = Clock::system());

    bool isEnabled() const { return m_isEnabled; }
    using LaunchTimingMarking::mark;
    // Only the first mark of a phase counts; a later count is ignored.
    void mark(LaunchPhase phase, std::optional<qint64> count) override;
    void setSink(Sink sink);
    // Every phase recorded so far, in the order it was marked.
    std::vector<Record> records() const;

private:
    const bool m_isEnabled;
    const std::shared_ptr<Clock> m_clock;
    const Nanoseconds m_start;
    mutable std::mutex m_mutex;
    std::vector<Record> m_records;
    Sink m_sink;
};

} // namespace glimmerdeck
