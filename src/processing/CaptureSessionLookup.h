#pragma once

#include "library/CaptureSession.h"
#include "library/SQLiteCacheService.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace glimmerdeck::processing {

// Groups screenshots taken in one burst: assets ordered by capture date fall into one session until
// two neighbours are more than `sessionGapSeconds` apart. Keeps no state: every look-up reads the
// cache database's capture dates again. Nothing throws.
class CaptureSessionLookup {
public:
    static constexpr double sessionGapSeconds = 600.0;

    explicit CaptureSessionLookup(library::SQLiteCacheService& cacheService);

    // Every dated row of asset_dates (none when the database cannot be read), plus, for each given id
    // without a row, the creation date of its file when it is a file that exists. Photos ids without a
    // row get no date.
    QCoro::Task<QHash<QString, QDateTime>> captureDates(QStringList assetIds);
    // The session holding the asset, all members in member order; none when the asset has no date.
    QCoro::Task<std::optional<library::CaptureSession>> captureSession(QString assetId);

    // Sessions in member order, split where a member comes strictly more than `gapSeconds` after the
    // last one of the current session.
    static QList<library::CaptureSession> groupSessions(const QHash<QString, QDateTime>& dates, double gapSeconds);
    // The first session with a member of that id.
    static std::optional<library::CaptureSession> sessionContaining(const QString& assetId,
                                                                    const QList<library::CaptureSession>& sessions);
    // Ascending date; equal dates by ascending asset id. Stable.
    static void sortMembers(QList<library::CaptureSession::Member>& members);

private:
    library::SQLiteCacheService& m_cacheService;
};

} // namespace glimmerdeck::processing
