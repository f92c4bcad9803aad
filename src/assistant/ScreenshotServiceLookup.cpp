// Finding loaded screenshots by id, proving their capture dates and naming them.
#include "assistant/ScreenshotError.h"
#include "assistant/ScreenshotService.h"
#include "core/FileNameCodec.h"
#include "library/CharacterCount.h"
#include "logging/AppLogger.h"
#include "platform/dates/DateFormatter.h"

#include <QSet>

#include <algorithm>

namespace glimmerdeck::assistant {

namespace {

// The dates of the distinct ids among `sources`: record dates first (they always win), then the
// asset-dates table for the rest, read only when something is missing.
struct GatheredDates {
    CaptureDateMap dates;
    qsizetype requested = 0;
};

QCoro::Task<GatheredDates> gatherCaptureDates(ScreenshotMetadataProviding& metadata,
                                              QList<library::ScreenshotSource> sources) {
    GatheredDates gathered;
    gathered.dates.reserve(sources.size());
    QSet<QString> missing;
    // A later source with the same id replaces an earlier one.
    for (const library::ScreenshotSource& source : std::as_const(sources)) {
        QString id = source.id();
        if (std::optional<QDateTime> date = source.creationDate()) {
            if (!missing.isEmpty()) missing.remove(id);
            gathered.dates.insert(std::move(id), std::move(*date));
        } else {
            gathered.dates.remove(id);
            missing.insert(std::move(id));
        }
    }
    gathered.requested = gathered.dates.size() + missing.size();
    if (missing.isEmpty()) co_return gathered;

    const CaptureDateMap table = co_await metadata.captureDates();
    for (const QString& id : std::as_const(missing)) {
        if (const auto found = table.constFind(id); found != table.cend()) gathered.dates.insert(id, found.value());
    }
    co_return gathered;
}

} // namespace

QCoro::Task<std::optional<library::ScreenshotSource>> ScreenshotService::resolveSource(QString assetId) const {
    const QList<library::ScreenshotSource> loaded = co_await m_dependencies.library->allSources();
    const auto found = std::find_if(loaded.cbegin(), loaded.cend(),
                                    [&](const library::ScreenshotSource& source) { return source.id() == assetId; });
    if (found == loaded.cend()) co_return std::nullopt;
    co_return *found;
}

QCoro::Task<CaptureDateMap> ScreenshotService::verifyCaptureDates(QList<library::ScreenshotSource> sources) const {
    if (sources.isEmpty()) co_return CaptureDateMap{};
    GatheredDates gathered = co_await gatherCaptureDates(*m_dependencies.metadata, std::move(sources));
    if (gathered.dates.size() == gathered.requested) co_return std::move(gathered.dates);
    AppLogger::log(AppLogger::LogLevel::error,
                   QStringLiteral("MCP capture-date integrity check failed: requested=%1, missing=%2")
                       .arg(gathered.requested)
                       .arg(gathered.requested - gathered.dates.size()),
                   AppLogger::Category::mcp, true);
    throw ScreenshotError::captureDateUnavailable();
}

QCoro::Task<CaptureDateMap> ScreenshotService::knownCaptureDates(QList<library::ScreenshotSource> sources) const {
    if (sources.isEmpty()) co_return CaptureDateMap{};
    GatheredDates gathered = co_await gatherCaptureDates(*m_dependencies.metadata, std::move(sources));
    if (gathered.dates.size() < gathered.requested) {
        AppLogger::warning(QStringLiteral("MCP skipping screenshots without a capture date: requested=%1, missing=%2")
                               .arg(gathered.requested)
                               .arg(gathered.requested - gathered.dates.size()),
                           AppLogger::Category::mcp);
    }
    co_return std::move(gathered.dates);
}

QDateTime ScreenshotService::verifiedCaptureDate(const library::ScreenshotSource& source, const CaptureDateMap& dates) {
    const auto found = dates.constFind(source.id());
    if (found == dates.cend()) throw ScreenshotError::captureDateUnavailable();
    return found.value();
}

QCoro::Task<QDateTime> ScreenshotService::verifiedCaptureDate(library::ScreenshotSource source) const {
    // Built before the await: GCC 12 rejects a braced list inside it.
    QList<library::ScreenshotSource> one{source};
    const CaptureDateMap dates = co_await verifyCaptureDates(std::move(one));
    co_return verifiedCaptureDate(source, dates);
}

QString ScreenshotService::displayName(const library::ScreenshotSource& source) const {
    // Names that are not valid UTF-8 are shown with U+FFFD; the asset id keeps their escaped form.
    if (const library::CustomAsset* file = source.customAsset()) return displayFileName(file->url.fileName());
    const library::PhotosAsset& photo = *source.photosAsset();
    // A library kept as files names its items by their files; otherwise the capture date stands in.
    if (!photo.relativePath.isEmpty()) return displayFileName(photo.fileName());
    const QString prefix = QStringLiteral("Photos screenshot ");
    if (photo.creationDate) {
        const platform::CalendarLocale posix{QStringLiteral("en_US_POSIX"), m_dependencies.calendar().timeZoneId};
        return prefix + platform::DateFormatter(QStringLiteral("yyyy-MM-dd HH.mm.ss"), posix).format(*photo.creationDate);
    }
    return prefix + library::leadingCharacters(photo.localIdentifier, 8).toString();
}

} // namespace glimmerdeck::assistant
