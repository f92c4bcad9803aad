#pragma once

#include "core/Clock.h"
#include "sources/StartupBrowseReading.h"
#include "sources/StartupPresentationStoring.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace glimmerdeck::library {
class SQLiteCacheService;
}
namespace glimmerdeck::platform {
class PhotoAssetProvider;
}

namespace glimmerdeck::sources {

// The startup preview's reads and the saved presentation, over the cache store. Everything it returns
// has been checked again against the store's hidden and pending-deletion marks, the Photos library's
// access and the files on disk, so a stale cache or record only ever shows less.
//
// Called on the main thread; store work runs on the store, file checks on the pool, and the
// current-launch check of a load always on the main thread.
class LiveStartupBrowseReader final : public StartupBrowseReading, public StartupPresentationStoring {
public:
    // Which of the given Photos local identifiers the app may still read.
    using AccessiblePhotos = std::function<QCoro::Task<QSet<QString>>(QStringList localIdentifiers)>;

    // `clock`'s wall time is "now" for the 7 days of a "recent" presentation.
    LiveStartupBrowseReader(std::shared_ptr<library::SQLiteCacheService> database, AccessiblePhotos accessiblePhotos,
                            std::shared_ptr<Clock> clock = Clock::system());

    // The items of the photo library that exist, while its access (read the same before and after the
    // look-up) is full or limited; nothing otherwise. Runs on the pool.
    static AccessiblePhotos liveAccessiblePhotos(std::shared_ptr<platform::PhotoAssetProvider> provider);

    QCoro::Task<StartupBrowsePreview> loadPreview(QList<QUrl> folders, library::ScreenshotSourceSet assets,
                                                  QHash<QUrl, int> completeFolderCounts,
                                                  StartupBrowsePreview::Scope scope, CancellationToken token) override;
    QCoro::Task<StartupBrowsePreview> mergePhotosRows(StartupBrowsePreview preview, bool includePhotos,
                                                      CancellationToken token) override;
    QCoro::Task<library::ScreenshotSourceSet> verifiedAssets(library::ScreenshotSourceSet assets, bool checkPhotos,
                                                             CancellationToken token) override;

    QCoro::Task<SavedPresentation> loadSavedPresentation(StartupPresentationSnapshot::Configuration wanted,
                                                         std::function<bool()> isCurrent,
                                                         CancellationToken token) override;
    // Nothing is written for no members; more than 48 throw SQLiteError(encodingError).
    QCoro::Task<> savePresentation(library::ScreenshotSourceSet members,
                                   StartupPresentationSnapshot::Configuration configuration, quint64 epoch,
                                   CancellationToken token) override;

private:
    std::shared_ptr<library::SQLiteCacheService> m_database;
    AccessiblePhotos m_accessiblePhotos;
    std::shared_ptr<Clock> m_clock;
};

} // namespace glimmerdeck::sources
