#include "sources/ScreenshotLibrary.h"

#include "core/AsyncKit.h"
#include "core/ReleaseOnPool.h"
#include "logging/AppLogger.h"
#include "sources/ActiveWindowCaptureService.h"

#include <QHashFunctions>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace glimmerdeck::sources {

using library::ScreenshotSource;
using library::ScreenshotSourceSet;
using LoggingConfig::Category;

namespace {

void logDebug(const QString& message) { AppLogger::debug(message, Category::library); }

qint64 sortKey(const ScreenshotSource& source) {
    const std::optional<QDateTime> date = source.creationDate();
    return date ? date->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

ScreenshotSourceSet photosElements(const ScreenshotSourceSet& assets) {
    ScreenshotSourceSet photos;
    for (const ScreenshotSource& source : assets)
        if (source.kind() == ScreenshotSource::Case::photosAsset) photos.append(source);
    return photos;
}

// Any indexable sequence of screenshots, as a set sorted newest first (a stable sort).
template <typename Sources> ScreenshotSourceSet newestFirst(const Sources& sources) {
    // Each key read once: a date's conversion costs more than the comparison of a large list's sort.
    std::vector<std::pair<qint64, std::size_t>> keys;
    keys.reserve(sources.size());
    for (std::size_t index = 0; index < sources.size(); ++index) keys.emplace_back(sortKey(sources[index]), index);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    ScreenshotSourceSet sorted;
    sorted.reserve(keys.size());
    for (const auto& key : keys) sorted.append(sources[key.second]);
    return sorted;
}

// One element's part of a list's fingerprint.
std::size_t fingerprintPart(const ScreenshotSource& source) {
    const std::optional<QDateTime> date = source.creationDate();
    return qHashMulti(qGlobalQHashSeed(), source.id(), date ? date->toMSecsSinceEpoch() : qint64(0));
}

// Up to this many new files go into a sorted list where the sort would put them; more are merged and
// sorted with the list.
constexpr std::size_t kFewNewFiles = 8;

// A few files merged into a list of files kept newest first, as the merge and sort of the whole list
// would: a new one goes after every listed one at least as new, new ones of the same date keep their
// order, and of new ones sharing an id the first so placed stays. The list is read once: its ids are
// not collected, nor is it sorted or kept to one element per screenshot again. Nothing when that would
// not hold: more files, a photo library item (it can make a listed file a second copy) or a list out of
// order.
struct FewFilesMerged {
    ScreenshotSourceSet merged;
    std::size_t unlistedCount = 0; // files not listed by id
    std::size_t putInFingerprint = 0; // the fingerprint parts of the files put in
};
std::optional<FewFilesMerged> mergedIntoSortedFiles(const ScreenshotSourceSet& listed, const ScreenshotSourceSet& sources) {
    if (sources.size() > kFewNewFiles) return std::nullopt;
    std::vector<std::pair<QString, ScreenshotSource>> fresh;
    for (const ScreenshotSource& source : sources) {
        const library::CustomAsset* file = source.customAsset();
        if (!file) return std::nullopt;
        fresh.emplace_back(file->id, source);
    }
    std::vector<qint64> keys;
    keys.reserve(listed.size());
    for (const ScreenshotSource& source : listed) {
        const library::CustomAsset* file = source.customAsset();
        if (!file) return std::nullopt;
        const qint64 key = sortKey(source);
        if (!keys.empty() && key > keys.back()) return std::nullopt;
        keys.push_back(key);
        // A file listed already stays as it is.
        std::erase_if(fresh, [&file](const auto& entry) { return entry.first == file->id; });
    }
    if (fresh.empty()) return FewFilesMerged();
    std::vector<std::pair<qint64, std::size_t>> order;
    for (std::size_t index = 0; index < fresh.size(); ++index) order.emplace_back(sortKey(fresh[index].second), index);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // A copy of the list with the new files put in: its elements and index entries are copied, not
    // hashed again.
    FewFilesMerged result{listed, fresh.size()};
    std::size_t placedCount = 0;
    QSet<QString> placed;
    for (const auto& [key, index] : order) {
        if (placed.contains(fresh[index].first)) continue;
        placed.insert(fresh[index].first);
        const auto after = std::upper_bound(keys.begin(), keys.end(), key, std::greater<>());
        result.merged.insert(fresh[index].second, std::size_t(after - keys.begin()) + placedCount++);
        result.putInFingerprint += fingerprintPart(fresh[index].second);
    }
    return result;
}

std::size_t fingerprintSum(const ScreenshotSourceSet& sources) {
    // Whatever the order: the sum of every element's hash of its id and creation time.
    std::size_t sum = 0;
    for (const ScreenshotSource& source : sources) sum += fingerprintPart(source);
    return sum;
}

} // namespace

ScreenshotSourceSet ScreenshotLibrary::sortedNewestFirst(const ScreenshotSourceSet& sources) {
    return newestFirst(sources);
}

bool ScreenshotLibrary::isNewestFirst(const ScreenshotSourceSet& sources) {
    // The sort is stable: a list whose dates never rise comes out unchanged.
    std::optional<qint64> previous;
    for (const ScreenshotSource& source : sources) {
        const qint64 key = sortKey(source);
        if (previous && key > *previous) return false;
        previous = key;
    }
    return true;
}

QString ScreenshotLibrary::assetFingerprint(const ScreenshotSourceSet& sources) {
    return QString::number(qint64(fingerprintSum(sources)));
}

ScreenshotLibrary::MergedAssets ScreenshotLibrary::mergedAssets(const ScreenshotSourceSet& listed,
                                                               const ScreenshotSourceSet& sources,
                                                               const platform::PhotoLibraryFolder& photoLibraryFolder,
                                                               const std::optional<FingerprintedList>& known) {
    // A few new files into a long list: one pass over it rather than a merge and sort of the whole.
    if (auto few = mergedIntoSortedFiles(listed, sources)) {
        MergedAssets result;
        result.addedCount = few->unlistedCount;
        if (result.addedCount == 0) return result;
        result.assets = std::move(few->merged);
        if (known && !listed.isEmpty() && known->assets.isSharedWith(listed)) {
            // The listed elements and the files put in: the sum gains only their parts.
            result.fingerprintSum = known->sum + few->putInFingerprint;
        } else {
            result.fingerprintSum = fingerprintSum(result.assets);
        }
        result.fingerprint = QString::number(qint64(result.fingerprintSum));
        return result;
    }
    // By id: a file listed already stays as it is, whatever its size or dates now (a rescan of its
    // folder brings them up to date).
    QSet<QString> listedIds;
    listedIds.reserve(qsizetype(listed.size()));
    for (const ScreenshotSource& source : listed) listedIds.insert(source.id());
    // A plain sequence: the set is built once, sorted. Its elements are distinct already, the new ones
    // by id from those listed.
    std::vector<ScreenshotSource> merged(listed.begin(), listed.end());
    for (const ScreenshotSource& source : sources)
        if (!listedIds.contains(source.id())) merged.push_back(source);
    MergedAssets result;
    result.addedCount = merged.size() - listed.size();
    if (result.addedCount == 0) return result;
    result.assets = oneElementPerScreenshot(newestFirst(merged), photoLibraryFolder);
    result.fingerprintSum = fingerprintSum(result.assets);
    result.fingerprint = QString::number(qint64(result.fingerprintSum));
    return result;
}

void ScreenshotLibrary::applyMergedAssets(MergedAssets merged, std::size_t offeredCount) {
    const std::size_t currentCount = m_assets.size();
    logDebug(QStringLiteral("updateAssets: Attempting to add %1 new assets to existing %2 assets")
                 .arg(offeredCount)
                 .arg(currentCount));
    logDebug(QStringLiteral("updateAssets: OrderedSet union added %1 new unique assets (was %2, now %3)")
                 .arg(merged.addedCount)
                 .arg(currentCount)
                 .arg(currentCount + merged.addedCount));
    if (merged.addedCount == 0) {
        logDebug(QStringLiteral("updateAssets: No new unique assets to add (all were duplicates)"));
        return;
    }
    logDebug(QStringLiteral("updateAssets: Changes detected, sorting and updating assets"));
    logDebug(QStringLiteral("updateAssets: Setting assets to %1 total items").arg(currentCount + merged.addedCount));
    setUniqueAssets(std::move(merged.assets));
    setCurrentAssetFingerprint(std::move(merged.fingerprint));
    // None, or still of m_assets when the merge made an equal list: nothing to free.
    m_fingerprintedAssets = FingerprintedList{m_assets, merged.fingerprintSum};
}

void ScreenshotLibrary::updateAssets(ScreenshotSourceSet sources) {
    if (sources.isEmpty()) {
        logDebug(QStringLiteral("updateAssets: No new assets provided"));
        return;
    }
    applyMergedAssets(mergedAssets(m_assets, sources, photoLibraryFolder(), m_fingerprintedAssets), sources.size());
}

template <typename Make>
QCoro::Task<std::optional<std::invoke_result_t<Make, const ScreenshotSourceSet&>>>
ScreenshotLibrary::madeFromCurrentList(Make make) {
    using Made = std::invoke_result_t<Make, const ScreenshotSourceSet&>;
    const QPointer<ScreenshotLibrary> self(this);
    auto shared = std::make_shared<const Make>(std::move(make));
    // What the making captured may hold the last copy of a list replaced meanwhile (the merge's known
    // list is one): it is let go of on the pool, not where this frame ends.
    const auto freeOnPool = qScopeGuard([&shared] { releaseOnPool(std::move(shared)); });
    for (;;) {
        const quint64 revision = m_assetsRevision;
        auto making = runOn(Executor::pool(), [listed = m_assets, shared] { return (*shared)(listed); });
        Made made = co_await std::move(making);
        if (!self) co_return std::nullopt;
        if (m_assetsRevision == revision) co_return made;
        // Made from a list replaced meanwhile: made again from the new one. The stale result may hold
        // the only copy of a large list, which takes a while to free.
        releaseOnPool(std::move(made));
    }
}

QCoro::Task<std::size_t> ScreenshotLibrary::updateAssetsOffMainThread(ScreenshotSourceSet sources) {
    if (sources.isEmpty()) {
        updateAssets(std::move(sources));
        co_return std::size_t{0};
    }
    const std::size_t offered = sources.size();
    // The folder is found where the merge runs: each change would otherwise read the user's folder names
    // from disk on this thread.
    auto merging = madeFromCurrentList([sources = std::move(sources),
                                        folderSetting = platform::PhotoLibraryFolder::settingValue(*m_dependencies.settings),
                                        known = m_fingerprintedAssets](const ScreenshotSourceSet& listed) {
        return mergedAssets(listed, sources, platform::PhotoLibraryFolder::fromSettingValue(folderSetting), known);
    });
    std::optional<MergedAssets> merged = co_await std::move(merging);
    if (!merged) co_return std::size_t{0};
    const std::size_t added = merged->addedCount;
    applyMergedAssets(std::move(*merged), offered);
    co_return added;
}

QCoro::Task<std::size_t> ScreenshotLibrary::removeAssetsOffMainThread(QSet<QString> assetIds) {
    auto removing = madeFromCurrentList([assetIds = std::move(assetIds)](const ScreenshotSourceSet& listed) {
        ScreenshotSourceSet kept = listed;
        kept.retain([&assetIds](const ScreenshotSource& source) { return !assetIds.contains(source.id()); });
        return kept;
    });
    std::optional<ScreenshotSourceSet> kept = co_await std::move(removing);
    if (!kept) co_return std::size_t{0};
    const std::size_t removed = m_assets.size() - kept->size();
    // Fewer elements of a list kept to one per screenshot are still one per screenshot. An unchanged
    // copy is let go of on the pool, as the list it would have replaced.
    if (removed > 0) setUniqueAssets(std::move(*kept));
    else releaseOnPool(std::move(*kept));
    co_return removed;
}

QCoro::Task<> ScreenshotLibrary::refreshScreenshots(RefreshScreenshotsMode mode, bool preservePhotos) {
    const quint64 epoch = ++m_refreshEpoch;
    const QPointer<ScreenshotLibrary> self(this);
    // Files that join the list while the folders are listed are not the listing's to drop.
    QSet<QString> listedBefore;
    for (const ScreenshotSource& source : m_assets) {
        if (source.customAsset()) listedBefore.insert(source.id());
    }
    ScreenshotSourceSet scanned;
    if (mode != RefreshScreenshotsMode::importedFolders) {
        auto fetchingDesktop = fetchDesktopScreenshotSources();
        scanned = co_await std::move(fetchingDesktop);
        if (!self) co_return;
    }
    if (mode != RefreshScreenshotsMode::desktop) {
        auto fetching = fetchImportedFolderScreenshots();
        const ScreenshotSourceSet folders = co_await std::move(fetching);
        if (!self) co_return;
        if (mode == RefreshScreenshotsMode::both) {
            logDebug(QStringLiteral("DEBUG: refreshScreenshots(.both):"));
            logDebug(QStringLiteral("  - Desktop screenshots: %1").arg(scanned.size()));
            logDebug(QStringLiteral("  - Imported folder screenshots: %1").arg(folders.size()));
            logDebug(QStringLiteral("  - Total combined: %1").arg(scanned.size() + folders.size()));
        }
        for (const ScreenshotSource& source : folders) scanned.append(source);
    }
    if (m_refreshEpoch != epoch) {
        logDebug(QStringLiteral("refreshScreenshots: A newer refresh started meanwhile, this one is dropped"));
        co_return;
    }
    const ScreenshotSourceSet files = sortedNewestFirst(scanned);

    if (preservePhotos) {
        ScreenshotSourceSet combined = photosElements(m_assets);
        const std::size_t photosCount = combined.size();
        for (const ScreenshotSource& source : files) combined.append(source);
        for (const ScreenshotSource& source : m_assets) {
            if (source.customAsset() && !listedBefore.contains(source.id())) combined.append(source);
        }
        setAssets(sortedNewestFirst(combined));
        setPhotosLibraryCount(qint64(photosElements(m_assets).size()));
        logDebug(QStringLiteral("refreshScreenshots: Preserved %1 Photos library assets, added %2 file system "
                                "screenshots, total: %3")
                     .arg(photosCount)
                     .arg(files.size())
                     .arg(m_assets.size()));
    } else {
        updateAssets(files);
    }

    if (ActiveWindowCaptureService* capture = m_dependencies.windowContext) {
        QMetaObject::invokeMethod(
            this, [capture] { capture->markInitialProcessingComplete(); }, Qt::QueuedConnection);
    }
}

QCoro::Task<ScreenshotSourceSet> ScreenshotLibrary::fetchImportedFolderScreenshots() {
    logDebug(QStringLiteral("DEBUG: fetchImportedFolderScreenshots called"));
    logDebug(QStringLiteral("  - Number of watched folders: %1").arg(m_folderImportCoordinator.watchers.size()));
    logDebug(QStringLiteral("  - Cutoff date: none"));
    // Each folder with its watcher's generation, which its listing must still match when it comes back.
    std::vector<std::pair<QUrl, QUuid>> folders;
    for (const auto& [folder, watcher] : m_folderImportCoordinator.watchers) {
        folders.emplace_back(folder, m_folderImportCoordinator.watcherGenerations.value(folder));
    }
    const QPointer<ScreenshotLibrary> self(this);
    auto listing = runOn(Executor::pool(), [scanner = m_desktopScreenshotScanner, folders] {
        std::vector<ScreenshotSourceSet> found;
        for (const auto& [folder, generation] : folders) found.push_back(scanner.scanFolder(folder).sources);
        return found;
    });
    const std::vector<ScreenshotSourceSet> found = co_await std::move(listing);
    ScreenshotSourceSet collected;
    if (!self) co_return collected;
    for (std::size_t index = 0; index < folders.size(); ++index) {
        const auto& [folder, generation] = folders[index];
        logDebug(QStringLiteral("  - Watched folder %1: %2 screenshots").arg(folder.path()).arg(found[index].size()));
        if (!self->m_folderImportCoordinator.isCurrentWatcherGeneration(folder, generation)) {
            logDebug(QStringLiteral("  - Left out, no longer watched as listed: ") + folder.path());
            continue;
        }
        for (const ScreenshotSource& source : found[index]) collected.append(source);
    }
    logDebug(QStringLiteral("  - Total imported folder screenshots: %1").arg(collected.size()));
    co_return collected;
}

void ScreenshotLibrary::importScreenshots(const QList<QUrl>& fileURLs) {
    ScreenshotSourceSet sources;
    for (const QUrl& url : fileURLs) sources.append(ScreenshotSource(library::CustomAsset(url)));
    updateAssets(std::move(sources));
}

std::optional<ScreenshotSource> ScreenshotLibrary::assetWithID(const QString& assetId) const {
    for (const ScreenshotSource& source : m_assets)
        if (source.id() == assetId) return source;
    return std::nullopt;
}

} // namespace glimmerdeck::sources
