#pragma once

#include "sources/BrowserQueryRunner.h"

#include <QHash>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace glimmerdeck::sources::rigs {

// Answers queries from a table (no entry: no answer) and records every query it ran. hold() makes
// the next query wait inside run() until release(), so a test can let time pass while a browser is
// slow to answer.
class ScriptedBrowserQueryRunner final : public BrowserQueryRunner {
public:
    void answer(const QString& script, std::optional<QString> text) {
        std::lock_guard lock(m_mutex);
        m_answers.insert(script, std::move(text));
    }
    void hold() {
        std::lock_guard lock(m_mutex);
        m_holding = true;
    }
    // Blocks until a held query has entered run(); false after a bound that only a broken run reaches.
    bool waitUntilHeld() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_held; });
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_holding = false;
        m_changed.notify_all();
    }
    QStringList ran() const {
        std::lock_guard lock(m_mutex);
        return m_ran;
    }

    std::optional<QString> run(const QString& script) override {
        std::unique_lock lock(m_mutex);
        m_ran.append(script);
        if (m_holding) {
            m_held = true;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return !m_holding; });
            m_held = false;
        }
        const auto found = m_answers.constFind(script);
        if (found == m_answers.cend()) return std::nullopt;
        return *found;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QHash<QString, std::optional<QString>> m_answers;
    QStringList m_ran;
    bool m_holding = false;
    bool m_held = false;
};

} // namespace glimmerdeck::sources::rigs
