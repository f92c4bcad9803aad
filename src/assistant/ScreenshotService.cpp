#include "assistant/ScreenshotService.h"

#include <chrono>

namespace glimmerdeck::assistant {

namespace {
// A second open of the same screenshot within this span is taken for a repeat of the first.
constexpr Nanoseconds repeatedOpenSpan = std::chrono::seconds(1);
} // namespace

ScreenshotService::ScreenshotService(Dependencies dependencies) : m_dependencies(std::move(dependencies)) {}

bool ScreenshotService::tryRecordOpen(const QString& assetId) {
    const Nanoseconds now = m_dependencies.clock->uptimeNow();
    bool accepted = false;
    m_recentOpenState.update([&](RecentOpen& recent) {
        if (recent.time && recent.assetId == assetId && now - *recent.time < repeatedOpenSpan) return;
        recent = RecentOpen{now, assetId};
        accepted = true;
    });
    return accepted;
}

} // namespace glimmerdeck::assistant
