#pragma once

#include <QElapsedTimer>
#include <QTimer>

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

} // namespace glimmerdeck::bench
