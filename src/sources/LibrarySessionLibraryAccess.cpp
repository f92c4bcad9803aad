// The library as the assistant reads it. Nothing here touches the session after a suspension: what
// an operation needs is read or copied before its first await, so each answer belongs to the library
// as it was when the operation began.
#include "sources/LibrarySession.h"

#include "processing/PersistentCustomAssetFailureRegistry.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/LibrarySearchEngine.h"
#include "sources/ScreenshotLibrary.h"

#include <algorithm>
#include <limits>

namespace glimmerdeck::sources {

namespace {

// Enough visual hits to survive the scope filter: four times the limit, at least 15.
int visualCandidateCount(int limit) {
    if (limit < 4) return 15;
    return limit > std::numeric_limits<int>::max() / 4 ? std::numeric_limits<int>::max() : 4 * limit;
}

bool isSearchable(const QString& query, int limit) { return !query.isEmpty() && limit > 0; }

// A scope left out is every loaded screenshot.
const library::ScreenshotSourceSet& assetsInScope(const ScreenshotLibraryProviding::Scope& scope,
                                                  const ScreenshotLibrary& library) {
    return scope ? *scope : library.assets();
}

// A photo-library screenshot processing gave up on in this session, as it is now.
bool isBlockedRevision(const QHash<QString, QString>& blockedRevisions, const library::PhotosAsset& photo) {
    const auto blocked = blockedRevisions.constFind(photo.id());
    return blocked != blockedRevisions.cend() && *blocked == photo.revisionToken();
}

QList<library::ScreenshotSource> listOf(const library::ScreenshotSourceSet& assets) { return {assets.begin(), assets.end()}; }

} // namespace

QCoro::Task<LibrarySnapshot> LibrarySession::librarySnapshot() {
    library::ScreenshotSourceSet assets = m_library.assets();
    AssistantLibraryCoverage counted = co_await coverage(assets);
    co_return LibrarySnapshot{std::move(assets), std::move(counted)};
}

QCoro::Task<AssistantLibraryCoverage> LibrarySession::coverage(library::ScreenshotSourceSet assets) {
    AssistantLibraryCoverage result;
    result.photosLibraryEnabled = m_library.isPhotosLibraryEnabled();
    const PhotosLoadingState loading = m_library.photosLoadingState();
    result.hasLoadedAllPhotos = loading.loadedAll;
    result.canLoadMorePhotos = loading.canLoadMore;
    result.isInitialPhotosLoad = loading.initialLoad;
    result.photosLoadedDays = m_library.photosLoadedDays();
    result.indexRebuild = m_stateMachine->indexRebuildStatus();
    const processing::ScreenshotWorkLedger& ledger = m_stateMachine->workLedger();
    const QSet<QString> ledgerProcessed = ledger.processedAssetIDs;
    const QSet<QString> knownMetadataFingerprints = ledger.knownMetadataFingerprints;
    // Queued or in a run again (their vectors being filled in, say): not done yet.
    QSet<QString> queued = ledger.pendingOrProcessingIDs;
    for (const library::ScreenshotSource& pending : ledger.pendingAssets) queued.insert(pending.id());
    const QHash<QString, QString> blockedPhotosRevisions = ledger.blockedPhotosRevisions;
    const bool isDiskFull = m_stateMachine->isDiskFull();

    // The marker read, the failure checks and the vector catalogues reach different services: all run at once.
    auto catalogRead = m_dependencies.processedAssets->processedAssetIDs();
    auto failedRead = permanentlyFailedAssetIDs(assets);
    auto vectorRead = processing::ScreenshotStateMachine::vectorsAwaitingBackfill(m_stateMachine, ledgerProcessed);
    const QSet<QString> catalogIDs = co_await std::move(catalogRead);
    const QSet<QString> failedIDs = co_await std::move(failedRead);
    // Not caught up yet: their vectors are still to be filled in.
    queued.unite(co_await std::move(vectorRead));

    // A file processing gave up on is handled but not searchable: it is counted apart, so that
    // processed plus failed still tells whether everything loaded was handled.
    for (const library::ScreenshotSource& asset : assets) {
        const QString id = asset.id();
        const library::PhotosAsset* photo = asset.photosAsset();
        if (photo) {
            ++result.photosLoadedCount;
            if (const auto& date = photo->creationDate) {
                auto& earliest = result.earliestLoadedPhotoDate;
                auto& latest = result.latestLoadedPhotoDate;
                if (!earliest || *date < *earliest) earliest = date;
                if (!latest || *date > *latest) latest = date;
            }
        }
        // A Photos screenshot back under a new local identifier is known by its metadata fingerprint.
        if (!queued.contains(id) && (ledgerProcessed.contains(id) || catalogIDs.contains(id) ||
                        (photo && knownMetadataFingerprints.contains(photo->revisionToken())))) {
            ++result.processedLoadedCount;
        } else if (failedIDs.contains(id) || (photo && isBlockedRevision(blockedPhotosRevisions, *photo))) {
            ++result.failedLoadedCount;
            result.failedAssetIDs.append(id);
        }
    }
    result.totalLoadedCount = qint64(assets.size());
    result.isDiskFull = isDiskFull;
    co_return result;
}

QCoro::Task<library::ScreenshotSourceSet> LibrarySession::visualMatches(QString query, int limit, Scope scope) {
    if (!isSearchable(query, limit)) co_return library::ScreenshotSourceSet();
    QSet<QString> ids;
    for (const library::ScreenshotSource& asset : assetsInScope(scope, m_library)) ids.insert(asset.id());

    const library::ScreenshotSourceSet hits = co_await m_searchEngine.visualSearch(query, visualCandidateCount(limit));
    library::ScreenshotSourceSet matches;
    for (const library::ScreenshotSource& hit : hits) {
        if (matches.size() == std::size_t(limit)) break;
        if (ids.contains(hit.id())) matches.append(hit);
    }
    co_return matches;
}

QCoro::Task<QList<std::pair<library::ScreenshotSource, std::optional<float>>>>
LibrarySession::semanticSearch(QString query, int limit, Scope scope) {
    if (!isSearchable(query, limit)) co_return {};
    co_return co_await m_searchEngine.semanticCandidates(query, limit, listOf(assetsInScope(scope, m_library)));
}

QCoro::Task<QList<library::SearchResult>> LibrarySession::lexicalSearch(QString query, Scope scope, int limit) {
    if (!isSearchable(query, limit)) co_return {};
    // The query is the one term. Built before the await: GCC 12 rejects a braced list inside it.
    QStringList terms{query};
    co_return co_await m_searchEngine.lexicalSearchResults(std::move(terms),
                                                          listOf(assetsInScope(scope, m_library)), limit);
}

QCoro::Task<QList<library::ScreenshotSource>> LibrarySession::assetsWithIDs(QStringList ids) {
    // Callers pass a few ids (tool results): a walk of the library per id costs less than an index.
    const library::ScreenshotSourceSet& loaded = m_library.assets();
    QList<library::ScreenshotSource> found;
    for (const QString& id : std::as_const(ids)) {
        const auto first = std::find_if(loaded.begin(), loaded.end(),
                                        [&id](const library::ScreenshotSource& asset) { return asset.id() == id; });
        if (first != loaded.end()) found.append(*first);
    }
    co_return found;
}

QCoro::Task<QSet<QString>> LibrarySession::permanentlyFailedAssetIDs(library::ScreenshotSourceSet assets) {
    const std::shared_ptr<processing::PersistentCustomAssetFailureRegistry> registry = m_dependencies.failureRegistry;
    QSet<QString> failed;
    for (const library::ScreenshotSource& asset : assets) {
        const library::CustomAsset* file = asset.customAsset();
        if (file && co_await registry->isKnownPermanentFailure(*file)) failed.insert(file->id);
    }
    co_return failed;
}

} // namespace glimmerdeck::sources
