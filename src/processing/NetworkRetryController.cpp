/*
 * Keeps the parked screenshots in one set and their parking counts in a separate hash, so a count
 * outlives the parking it came from. enqueue raises counts and parks, takePending empties the set
 * but leaves the counts, and the next enqueue carries on from them. Counts go only through the
 * forget methods and reset.
 */
#include "processing/NetworkRetryController.h"

#include <algorithm>
#include <cmath>

namespace glimmerdeck::processing {

QStringList NetworkRetryController::enqueue(const std::vector<library::ScreenshotSource>& screenshots,
                                            std::int64_t maxRetries) {
    QStringList refused;
    for (const auto& screenshot : screenshots) {
        const QString id = screenshot.id();
        const std::int64_t count = m_retryCounts.value(id, 0) + 1;
        m_retryCounts.insert(id, count);
        // With a limit of 3 the fourth parking is refused. A screenshot parked by an earlier call
        // stays in the set even so, and takePending then reports it as over the limit.
        if (count > maxRetries) {
            refused.append(id);
            continue;
        }
        m_pendingAssets.append(screenshot); // no-op when the id is already parked
    }
    return refused;
}

void NetworkRetryController::requeue(const ScreenshotAssetSet& screenshots) {
    for (const auto& screenshot : screenshots) m_pendingAssets.append(screenshot);
}

NetworkRetryController::TakenAssets NetworkRetryController::takePending(std::int64_t maxRetries) {
    TakenAssets taken;
    for (const auto& screenshot : m_pendingAssets) {
        const QString id = screenshot.id();
        if (m_retryCounts.value(id, 0) > maxRetries) taken.overLimit.append(id);
        else taken.assets.append(screenshot);
    }
    m_pendingAssets.clear();
    return taken;
}

double NetworkRetryController::retryDelay() const {
    std::int64_t highest = 1;
    // The fallback of 1 covers a parked screenshot whose count has been dropped.
    for (const auto& screenshot : m_pendingAssets) highest = std::max(highest, m_retryCounts.value(screenshot.id(), 1));
    // A highest count of 3 gives 2 × 1.5² = 4.5 s; a count of 8 would give about 34 s and is cut
    // to 30.
    return std::min(initialRetryDelay * std::pow(1.5, static_cast<double>(highest - 1)), maximumRetryDelay);
}

void NetworkRetryController::removeAssets(const QSet<QString>& assetIds) {
    m_pendingAssets.retain([&](const library::ScreenshotSource& screenshot) { return !assetIds.contains(screenshot.id()); });
}

void NetworkRetryController::forgetAssets(const QSet<QString>& assetIds) {
    m_pendingAssets.removeIds(assetIds);
    for (const QString& id : assetIds) m_retryCounts.remove(id);
}

void NetworkRetryController::reset() {
    m_pendingAssets.clear();
    m_retryCounts.clear();
}

void NetworkRetryController::forgetAssetsWithIdPrefix(const QString& prefix) {
    m_pendingAssets.retain([&](const library::ScreenshotSource& screenshot) { return !screenshot.id().startsWith(prefix); });
    m_retryCounts.removeIf([&](const auto& entry) { return entry.key().startsWith(prefix); });
}

} // namespace glimmerdeck::processing
