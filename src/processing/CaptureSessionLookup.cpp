#include "processing/CaptureSessionLookup.h"

#include "library/ScreenshotSource.h"

#include <algorithm>
#include <utility>

namespace glimmerdeck::processing {

using library::CaptureSession;
using library::ScreenshotSource;

CaptureSessionLookup::CaptureSessionLookup(library::SQLiteCacheService& cacheService) : m_cacheService(cacheService) {}

QCoro::Task<QHash<QString, QDateTime>> CaptureSessionLookup::captureDates(QStringList assetIds) {
    QHash<QString, QDateTime> dates;
    try {
        dates = co_await m_cacheService.readAssetDates();
    } catch (const std::exception&) {
        // Without the table, only the files asked about can still be dated.
    }
    for (const QString& id : assetIds) {
        if (dates.contains(id)) continue;
        const auto source = ScreenshotSource::fromAssetId(id);
        if (!source || !source->customAsset()) continue;
        if (const auto& created = source->customAsset()->creationDate) dates.insert(id, *created);
    }
    co_return dates;
}

QCoro::Task<std::optional<CaptureSession>> CaptureSessionLookup::captureSession(QString assetId) {
    auto reading = captureDates(QStringList{assetId});
    const auto dates = co_await std::move(reading);
    if (!dates.contains(assetId)) co_return std::nullopt;
    co_return sessionContaining(assetId, groupSessions(dates, sessionGapSeconds));
}

QList<CaptureSession> CaptureSessionLookup::groupSessions(const QHash<QString, QDateTime>& dates, double gapSeconds) {
    QList<CaptureSession::Member> members;
    members.reserve(dates.size());
    for (auto it = dates.cbegin(); it != dates.cend(); ++it) members.append({it.key(), it.value()});
    sortMembers(members);

    QList<CaptureSession> sessions;
    CaptureSession current;
    for (const auto& member : members) {
        if (!current.members.isEmpty() &&
            double(current.members.last().date.msecsTo(member.date)) / 1000.0 > gapSeconds) {
            sessions.append(std::exchange(current, {}));
        }
        current.members.append(member);
    }
    if (!current.members.isEmpty()) sessions.append(std::move(current));
    return sessions;
}

std::optional<CaptureSession> CaptureSessionLookup::sessionContaining(const QString& assetId,
                                                                      const QList<CaptureSession>& sessions) {
    for (const auto& session : sessions) {
        const bool holds = std::any_of(session.members.cbegin(), session.members.cend(),
                                       [&](const CaptureSession::Member& m) { return m.assetId == assetId; });
        if (holds) return session;
    }
    return std::nullopt;
}

void CaptureSessionLookup::sortMembers(QList<CaptureSession::Member>& members) {
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
        if (a.date != b.date) return a.date < b.date;
        return a.assetId < b.assetId;
    });
}

} // namespace glimmerdeck::processing
