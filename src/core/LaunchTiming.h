#pragma once

#include "core/Clock.h"
#include "core/LaunchTimingMarking.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace glimmerdeck {

// The opt-in launch profiler: records each phase the first time it is marked, with its count and the
// system uptime (monotonic clock) at that moment. A recorder made switched off records nothing.
//
// Marks come before logging is set up, so they are kept until flushPendingMarks() declares logging
// ready: its writer is handed every mark made so far, in order, each with its own uptime, and each
// later mark is handed over as it is made. mark() and flushPendingMarks() belong to one thread (the
// main thread); records() may be read from any. The writer is never called under the recorder's
// lock, so it may read the recorder.
class LaunchTiming final : public LaunchTimingMarking {
public:
    struct Record {
        LaunchPhase phase;
        std::optional<qint64> count;
        Nanoseconds uptime;

        friend bool operator==(const Record&, const Record&) = default;
    };
    using Writer = std::function<void(const Record&)>;

    // The switch: launch timing is on only when this variable is exactly "1".
    static constexpr const char* environmentVariable = "GLIMMERDECK_LAUNCH_TIMING";
    // Whether a value of the variable (none: unset) switches launch timing on.
    static bool isEnabledBy(const std::optional<QByteArray>& value);
    // The process's recorder on the system clock, switched on or off by the environment as it is
    // at the first call, for the life of the process.
    static LaunchTiming& shared();

    explicit LaunchTiming(bool isEnabled, std::shared_ptr<Clock> clock = Clock::system());

    bool isEnabled() const { return m_isEnabled; }
    using LaunchTimingMarking::mark;
    // Only the first mark of a phase counts; a later count is ignored.
    void mark(LaunchPhase phase, std::optional<qint64> count) override;
    // Declares logging ready (once; switched off, nothing happens): writes the buffered marks through
    // `writer` in the order they were made, and every later mark at once. Marks buffered until then
    // are written once only, even if a later call brings another writer.
    void flushPendingMarks(Writer writer);
    // Every phase recorded so far, in the order it was marked.
    std::vector<Record> records() const;

    // "LaunchTiming phase=<name> uptime_ms=<uptime in ms, 3 decimals>[ count=<count>]".
    static QString line(const Record& record);
    static QString phaseName(LaunchPhase phase);
    // Exact and case-sensitive; any other text names no phase.
    static std::optional<LaunchPhase> phaseFromName(QStringView name);

private:
    const bool m_isEnabled;
    const std::shared_ptr<Clock> m_clock;
    mutable std::mutex m_mutex;
    std::vector<Record> m_records;
    std::size_t m_written = 0; // the records already handed to a writer
    Writer m_writer;
};

} // namespace glimmerdeck
