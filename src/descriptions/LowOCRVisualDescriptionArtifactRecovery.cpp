/*
 * Tries to get the model files back after a batch could not resolve them. One recovery makes up to
 * three attempts; success schedules a drain, while failure sets a timer that starts the next
 * recovery after a growing delay. The attempts and the timer have an ownership slot each, which
 * keeps either from running twice and lets a task that has lost its slot be ignored when it
 * reports back. Neither starts while work is blocked or the queue is empty.
 */
#include "descriptions/LowOCRVisualDescriptionService.h"

#include "logging/AppLogger.h"

#include <algorithm>
#include <array>

namespace glimmerdeck::descriptions {

using AppLogger::Category;

namespace {
// Waits between the three attempts of one recovery.
constexpr std::array attemptPauses{2.0, 5.0};
// Eight is the first count whose delay reaches the ceiling: 30 s doubled seven times is 3840 s,
// cut to 3600 s. Counting further would just lengthen the doubling loop.
constexpr int maxRecoveryFailureCount = 8;
constexpr double firstRetrySeconds = 30;
constexpr double longestRetrySeconds = 3600;
} // namespace

bool LowOCRVisualDescriptionService::artifactRecoveryIsBlocked() const { return workIsBlocked() || m_queue.isEmpty(); }

void LowOCRVisualDescriptionService::startArtifactRecovery() {
    if (m_artifactResolutionOwnership.isActive() || artifactRecoveryIsBlocked()) return;
    // The attempts start now, so a retry still waiting has lost its purpose.
    cancelAndClear(m_artifactRecoveryRetryOwnership);

    // The task holds the service weakly and works on a copy of the dependencies, so a recovery in
    // progress does not keep the service alive.
    const std::weak_ptr<LowOCRVisualDescriptionService> weak = weak_from_this();
    m_artifactResolutionOwnership =
        startOwnedTask([weak, dependencies = m_dependencies](CancellationToken token, QUuid owner) -> QCoro::Task<> {
            bool succeeded = false;
            // With two pauses this gives attempt 0, 2 s, attempt 1, 5 s, attempt 2; there the
            // index equals the number of pauses and the loop ends without another wait.
            for (std::size_t attempt = 0; !succeeded && !token.isCancelled(); ++attempt) {
                try {
                    auto resolving = dependencies.resolveArtifacts(token);
                    co_await std::move(resolving);
                    succeeded = true;
                } catch (...) {
                }
                if (succeeded || attempt == attemptPauses.size() || token.isCancelled()) break;
                bool slept = true;
                try {
                    auto sleeping = dependencies.sleep(attemptPauses[attempt], token);
                    co_await std::move(sleeping);
                } catch (...) {
                    slept = false;
                }
                if (!slept) break;
            }
            // Also reached after a cancellation; the owner check on the other side drops the
            // report if the slot has been cleared or given to a newer task.
            if (const auto self = weak.lock()) self->finishArtifactRecovery(succeeded, owner);
        });
}

void LowOCRVisualDescriptionService::finishArtifactRecovery(bool succeeded, const QUuid& token) {
    if (!m_artifactResolutionOwnership.isOwnedBy(token)) return;
    // Freed before anything else is scheduled, because startArtifactRecovery refuses to run while
    // this slot is active.
    m_artifactResolutionOwnership = {};
    if (succeeded) {
        m_artifactRecoveryFailureCount = 0;
        AppLogger::info(QStringLiteral("Low-OCR visual artifacts recovered after load failure"), Category::searchIndexing);
        scheduleDrainOnService(drainDelaySeconds);
        return;
    }
    m_artifactRecoveryFailureCount = std::min(m_artifactRecoveryFailureCount + 1, maxRecoveryFailureCount);
    AppLogger::warning(QStringLiteral("Low-OCR visual artifacts remain unavailable after bounded recovery; scheduling retry"),
                       Category::searchIndexing);
    scheduleArtifactRecoveryRetry();
}

void LowOCRVisualDescriptionService::scheduleArtifactRecoveryRetry() {
    if (m_artifactRecoveryRetryOwnership.isActive() || artifactRecoveryIsBlocked()) return;
    double delay = firstRetrySeconds;
    // The first failure waits 30 s, the second 60 s, the third 120 s.
    for (int step = 1; step < m_artifactRecoveryFailureCount; ++step) delay *= 2;
    delay = std::min(delay, longestRetrySeconds);

    const std::weak_ptr<LowOCRVisualDescriptionService> weak = weak_from_this();
    m_artifactRecoveryRetryOwnership =
        startOwnedTask([weak, dependencies = m_dependencies, delay](CancellationToken token, QUuid owner) -> QCoro::Task<> {
            try {
                auto sleeping = dependencies.sleep(delay, token);
                co_await std::move(sleeping);
            } catch (...) {
                co_return;
            }
            if (const auto self = weak.lock()) self->artifactRecoveryRetryFired(owner);
        });
}

void LowOCRVisualDescriptionService::artifactRecoveryRetryFired(const QUuid& token) {
    if (!m_artifactRecoveryRetryOwnership.isOwnedBy(token)) return;
    // Cleared before the restart: startArtifactRecovery cancels whatever this slot still holds,
    // which would be the very task that is calling.
    m_artifactRecoveryRetryOwnership = {};
    if (!artifactRecoveryIsBlocked()) startArtifactRecovery();
}

} // namespace glimmerdeck::descriptions
