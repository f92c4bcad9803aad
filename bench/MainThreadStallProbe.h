#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace glimmerdeck::bench {

// The longest time the main thread went without turning its event loop while the probe ran: a 1 ms
// timer notes the gap between its firings, so an idle thread reads about 1 ms and a stall its length.
class MainThreadStallProbe {
public:
    MainThreadStallProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { note(); });
    }

    void start() {
        m_longestNs = 0;
        m_longestEndNs = 0;
        m_clock.start();
        m_lastNs = 0;
        m_timer.start();
    }
    // Counts the gap up to now too, so that a stall still running is not missed.
    void stop() {
        note();
        m_timer.stop();
    }

    double longestStallMs() const { return double(m_longestNs) / 1e6; }
    // When the longest stall ended, in ms since start(): where to look for its cause.
    double longestStallEndMs() const { return double(m_longestEndNs) / 1e6; }

private:
    void note() {
        const qint64 now = m_clock.nsecsElapsed();
        if (now - m_lastNs > m_longestNs) {
            m_longestNs = now - m_lastNs;
            m_longestEndNs = now;
        }
        m_lastNs = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
    qint64 m_longestEndNs = 0;
};

// The same-run reference of a stall figure: the probe over an idle event loop for `ms`, which is what the
// machine's load alone keeps the main thread from running.
inline double idleLongestStallMs(int ms = 2'000) {
    MainThreadStallProbe probe;
    probe.start();
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    probe.stop();
    return probe.longestStallMs();
}

// The two counters a script reads: the longest stall and its same-run reference, in ms.
inline void reportStall(benchmark::State& state, double stallMaxMs, double referenceMs) {
    state.counters["stall_max_ms"] = stallMaxMs;
    state.counters["reference_ms"] = referenceMs;
}

} // namespace glimmerdeck::bench
