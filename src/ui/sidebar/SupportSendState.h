#pragma once

#include "logging/SupportReportService.h"

#include <QString>

#include <optional>

namespace glimmerdeck::ui {

// Where the support form stands: a phase (idle, sending, sent) and, on top of it, at most one failure
// whose alert is pending. The two are kept apart so that flows which overlap (a draft failing while a
// new send runs) never lose each other's news: a phase change keeps a pending failure, and dismissing
// the failure brings back the phase underneath it.
class SupportSendState {
public:
    enum class Phase { idle, sending, sent };

    struct Failure {
        // The report a failed send carried, so that it can go by mail instead; none after a failed draft.
        std::optional<SupportReport> report;
        // Shown as it stands.
        QString message;
    };

    SupportSendState() = default;
    static SupportSendState inPhase(Phase phase) {
        SupportSendState state;
        state.m_phase = phase;
        return state;
    }
    static SupportSendState failed(std::optional<SupportReport> report, QString message, Phase phase) {
        SupportSendState state = inPhase(phase);
        state.m_failure = Failure{std::move(report), std::move(message)};
        return state;
    }

    Phase phase() const { return m_phase; }
    bool isFailed() const { return m_failure.has_value(); }
    const std::optional<Failure>& failure() const { return m_failure; }

    // The same pending failure, if any, over `phase`.
    SupportSendState movedTo(Phase phase) const {
        SupportSendState state = *this;
        state.m_phase = phase;
        return state;
    }
    // The phase alone.
    SupportSendState dismissingFailure() const { return inPhase(m_phase); }

    friend bool operator==(const SupportSendState& a, const SupportSendState& b) {
        if (a.m_phase != b.m_phase || a.isFailed() != b.isFailed()) return false;
        if (!a.isFailed()) return true;
        const std::optional<SupportReport>& left = a.m_failure->report;
        const std::optional<SupportReport>& right = b.m_failure->report;
        if (a.m_failure->message != b.m_failure->message || left.has_value() != right.has_value()) return false;
        return !left || (left->description == right->description && left->replyTo == right->replyTo &&
                         left->attachLogs == right->attachLogs);
    }

private:
    Phase m_phase = Phase::idle;
    std::optional<Failure> m_failure;
};

} // namespace glimmerdeck::ui
