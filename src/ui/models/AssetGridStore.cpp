/*
 * Holds the list the grid shows and the tables that look up library screenshots by ID, and signals
 * when they change. All publishing ends in show(), which the initial publish state can hold back
 * and which raises the version only when the shown IDs or their order change. The off-thread
 * variants work on copies in the pool and return to the store's thread, where a list overtaken by
 * another publication is dropped. Lookup tables are made by functions that read no member of the
 * store, then swapped in by applyLookupTables.
 */
#include "ui/models/AssetGridStore.h"

#include "core/AsyncKit.h"
#include "core/Executor.h"
#include "core/ReleaseOnPool.h"
#include "library/ScreenshotListInsertions.h"

#include "core/Assert.h"

#include <QPointer>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <utility>
#include <vector>

namespace glimmerdeck::ui {

namespace {

// A missing date is the distant past.
int compareStateDates(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b) {
    // With a date missing, the two presence flags are subtracted: a date against none gives 1,
    // none against a date gives -1, and two missing dates give 0.
    if (!a || !b) return int(bool(a)) - int(bool(b));
    return *a < *b ? -1 : (*b < *a ? 1 : 0);
}

std::optional<QDateTime> fileModificationDate(const library::ScreenshotSource& source) {
    const library::CustomAsset* file = source.customAsset();
    return file ? file->contentModificationDate : std::nullopt;
}

// Ties are not newer, so of equal states the later one wins.
bool isNewerState(const library::ScreenshotSource& candidate, const library::ScreenshotSource& current) {
    // Sources that are not files have no modification date on either side, compare as equal here
    // and are decided by their creation dates.
    const int byModification = compareStateDates(fileModificationDate(candidate), fileModificationDate(current));
    if (byModification != 0) return byModification > 0;
    return compareStateDates(candidate.creationDate(), current.creationDate()) > 0;
}

// Files by reference to their ids: the lists a pass makes share their elements with the library, so the
// ids mostly share their text too, and a grid of 100k compares without a copy.
bool haveSameID(const library::ScreenshotSource& a, const library::ScreenshotSource& b) {
    const library::CustomAsset* fileA = a.customAsset();
    const library::CustomAsset* fileB = b.customAsset();
    // Without a file on both sides there are no stored strings to refer to, so the IDs are
    // compared as id() returns them.
    if (!fileA || !fileB) return a.id() == b.id();
    const QString& idA = fileA->id;
    const QString& idB = fileB->id;
    // Same address and length means the same text without reading a character; only strings stored
    // separately are compared in full.
    return (idA.constData() == idB.constData() && idA.size() == idB.size()) || idA == idB;
}

bool haveSameAssetIDs(const library::ScreenshotSourceSet& a, const library::ScreenshotSourceSet& b) {
    if (a.isSharedWith(b)) return true;
    if (a.size() != b.size()) return false;
    // Compared position by position, so the same IDs in another order count as different and the
    // grid is updated.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!haveSameID(a[i], b[i])) return false;
    }
    return true;
}

} // namespace

AssetGridStore::AssetGridStore(std::shared_ptr<LaunchTimingMarking> launchTiming, QObject* parent)
    : QObject(parent), m_launchTiming(std::move(launchTiming)) {}

void AssetGridStore::setFilteredAssets(library::ScreenshotSourceSet assets) {
    // Compares the lists with ==, not by ID alone as show() does, and leaves the version as it is.
    if (assets == m_filteredAssets) return;
    replaceFilteredAssets(std::move(assets));
}

void AssetGridStore::replaceFilteredAssets(library::ScreenshotSourceSet assets) {
    // A grid of many screenshots takes a while to free: the list it replaces goes on the pool.
    releaseOnPool(std::exchange(m_filteredAssets, std::move(assets)));
    Q_EMIT filteredAssetsChanged();
}

void AssetGridStore::setFilteredAssetsVersion(qint64 version) {
    if (version == m_filteredAssetsVersion) return;
    m_filteredAssetsVersion = version;
    Q_EMIT filteredAssetsVersionChanged();
}

void AssetGridStore::setThumbnailRefreshVersion(qint64 version) {
    if (version == m_thumbnailRefreshVersion) return;
    m_thumbnailRefreshVersion = version;
    Q_EMIT thumbnailRefreshVersionChanged();
}

// Only stores the order; the list on show is not rearranged until the next publication.
void AssetGridStore::setStartupOrder(QStringList order) {
    if (order == m_startupOrder) return;
    m_startupOrder = std::move(order);
    Q_EMIT startupOrderChanged();
}

void AssetGridStore::setAvailableAssetIDs(QSet<QString> ids) {
    if (ids == m_availableAssetIDs) return;
    m_availableAssetIDs = std::move(ids);
    // A table set directly no longer follows from a known library list. With the source emptied,
    // addedScreenshots returns nothing and followingLookupTables rebuilds in full instead of
    // patching.
    forgetLookupTablesSource();
    Q_EMIT availableAssetIDsChanged();
}

void AssetGridStore::setAssetByID(QHash<QString, library::ScreenshotSource> assets) {
    if (assets == m_assetByID) return;
    m_assetByID = std::move(assets);
    forgetLookupTablesSource();
    Q_EMIT assetByIDChanged();
}

void AssetGridStore::setAssetOrderByID(QHash<QString, qint64> order) {
    if (order == m_assetOrderByID) return;
    m_assetOrderByID = std::move(order);
    forgetLookupTablesSource();
    Q_EMIT assetOrderByIDChanged();
}

void AssetGridStore::setInitialPublishState(InitialPublishState state) {
    if (state == m_initialPublishState) return;
    m_initialPublishState = state;
    Q_EMIT initialPublishStateChanged();
}

void AssetGridStore::publish(const library::ScreenshotSourceSet& assets) { show(assets, std::nullopt); }

// Returns false only when the publication was held back; an unchanged list still returns true. A
// value in sameIDsAsShown promises that assets is already arranged and was compared with the list
// on show now.
bool AssetGridStore::show(const library::ScreenshotSourceSet& assets, std::optional<bool> sameIDsAsShown) {
    // Counted before the hold is looked at, so even a publication held back outdates a list still
    // being made on the pool.
    ++m_publicationCount;
    switch (m_initialPublishState) {
    // Only the fact that something was published is remembered, not the list;
    // releaseInitialPublishHold reports it so that the caller can publish again.
    case InitialPublishState::holding: setInitialPublishState(InitialPublishState::holdingWithDeferredPublish); return false;
    case InitialPublishState::holdingWithDeferredPublish: return false;
    case InitialPublishState::notStarted: setInitialPublishState(InitialPublishState::completed); break;
    case InitialPublishState::completed: break;
    }
    // Ids only: a refreshed file size or date alone must not redraw the grid. Arranged and compared here
    // unless the caller did both already, off the main thread.
    if (sameIDsAsShown) {
        if (*sameIDsAsShown) return true;
        replaceFilteredAssets(assets);
    } else {
        library::ScreenshotSourceSet arranged = arrangedForStartup(assets, m_startupOrder);
        if (haveSameAssetIDs(arranged, m_filteredAssets)) return true;
        replaceFilteredAssets(std::move(arranged));
    }
    // Raised after the list is in place, so a listener to the version finds the list that belongs
    // to it.
    ++m_filteredAssetsVersion;
    Q_EMIT filteredAssetsVersionChanged();
    if (m_launchTiming) m_launchTiming->mark(LaunchPhase::initialGridPublishEnd);
    return true;
}

QCoro::Task<bool> AssetGridStore::publishIDs(QStringList ids, CancellationToken token) {
    // The hash is copied when the call is made. Qt shares its data until one side changes, so the
    // copy is cheap and the pool never reads the member itself.
    return showMadeOffMainThread([assetByID = m_assetByID, ids = std::move(ids)] { return assetsForIDs(assetByID, ids); },
                                 std::move(token));
}

QCoro::Task<bool> AssetGridStore::publishOffMainThread(library::ScreenshotSourceSet assets, CancellationToken token) {
    return showMadeOffMainThread([assets = std::move(assets)] { return assets; }, std::move(token));
}

QCoro::Task<bool> AssetGridStore::showMadeOffMainThread(std::function<library::ScreenshotSourceSet()> make,
                                                        CancellationToken token) {
    struct Made {
        library::ScreenshotSourceSet assets;
        library::ScreenshotSourceSet arranged;
        bool sameIDs = false;
    };
    // The store may be destroyed during the await, so after it members are reached only through
    // this pointer once it has been tested.
    const QPointer<AssetGridStore> self(this);
    // Every call of show() raises the count. If two lists are being made at once, the first to
    // arrive is shown and the other finds a changed count and is dropped.
    const quint64 publication = m_publicationCount;
    // Arranged and compared with the shown list there too: a large grid takes a while to walk.
    library::ScreenshotSourceSet shown = m_filteredAssets;
    const QStringList order = m_startupOrder;
    auto making = runOn(Executor::pool(), [make = std::move(make), shown, order] {
        Made made;
        made.assets = make();
        made.arranged = arrangedForStartup(made.assets, order);
        made.sameIDs = haveSameAssetIDs(made.arranged, shown);
        return made;
    });
    Made made = co_await std::move(making);
    // Large lists take a while to free, shown or not: the pool frees these references.
    const auto freeOnPool = qScopeGuard([&made, &shown] { releaseOnPool(std::move(made), std::move(shown)); });
    if (!self || token.isCancelled() || self->m_publicationCount != publication) co_return false;
    // The pool's comparison holds only for the list and order it was given. setFilteredAssets and
    // setStartupOrder can change them without counting as a publication; in that case show()
    // arranges and compares again here.
    if (self->m_filteredAssets.isSharedWith(shown) && self->m_startupOrder == order) {
        co_return self->show(made.arranged, made.sameIDs);
    }
    co_return self->show(made.assets, std::nullopt);
}

library::ScreenshotSourceSet AssetGridStore::arrangedForStartup(library::ScreenshotSourceSet incoming,
                                                               const QStringList& order) {
    if (order.isEmpty()) return incoming;
    const QSet<QString> members(order.cbegin(), order.cend());
    // The map points into incoming, which must therefore stay unmodified until the front part has
    // been built.
    QHash<QString, const library::ScreenshotSource*> memberByID;
    for (const library::ScreenshotSource& source : incoming) {
        QString id = source.id();
        // Only IDs named in the order are kept, so the map stays small even for a large library.
        if (members.contains(id)) memberByID.insert(std::move(id), &source);
    }
    library::ScreenshotSourceSet arranged;
    // With the order C, X, A and the incoming list A, B, C, the front becomes C, A; X is skipped
    // because the list does not have it.
    for (const QString& id : order) {
        if (const library::ScreenshotSource* member = memberByID.value(id)) arranged.append(*member);
    }
    // If nothing in the order is present, the incoming list is returned as it came.
    if (arranged.isEmpty()) return incoming;
    arranged.reserve(incoming.size());
    for (const library::ScreenshotSource& source : incoming) arranged.append(source);
    return arranged;
}

bool AssetGridStore::releaseInitialPublishHold() {
    const InitialPublishState state = m_initialPublishState;
    if (state != InitialPublishState::holding && state != InitialPublishState::holdingWithDeferredPublish) return false;
    // Set before returning, so the publication that the caller makes on a true result goes through
    // and completes the initial publish.
    setInitialPublishState(InitialPublishState::notStarted);
    return state == InitialPublishState::holdingWithDeferredPublish;
}

void AssetGridStore::resetCompletedInitialPublish() {
    // Only a completed state is taken back; a hold in force stays until releaseInitialPublishHold.
    if (m_initialPublishState == InitialPublishState::completed) {
        setInitialPublishState(InitialPublishState::notStarted);
    }
}

library::ScreenshotSourceSet AssetGridStore::assetsForIDs(const QStringList& ids) const {
    // This overload reads the member table and so belongs to the store's thread; the other works
    // on the table it is given, which is what lets the pool use it.
    GLIMMERDECK_ASSERT(QThread::currentThread() == thread());
    return assetsForIDs(m_assetByID, ids);
}

library::ScreenshotSourceSet AssetGridStore::assetsForIDs(const QHash<QString, library::ScreenshotSource>& assetByID,
                                                          const QStringList& ids) {
    library::ScreenshotSourceSet assets;
    assets.reserve(static_cast<std::size_t>(ids.size()));
    for (const QString& id : ids) {
        // The result follows the order of ids. Unknown IDs are left out, so it can be shorter than
        // the request.
        if (auto it = assetByID.constFind(id); it != assetByID.cend()) assets.append(*it);
    }
    return assets;
}

void AssetGridStore::rebuildLookupTables(const library::ScreenshotSourceSet& libraryAssets) {
    applyLookupTables(makeLookupTables(libraryAssets));
}

AssetGridStore::LookupTables AssetGridStore::makeLookupTables(const library::ScreenshotSourceSet& libraryAssets) {
    LookupTables tables;
    const auto size = static_cast<qsizetype>(libraryAssets.size());
    tables.availableAssetIDs.reserve(size);
    tables.assetByID.reserve(size);
    tables.assetOrderByID.reserve(size);
    qint64 position = 0;
    for (const library::ScreenshotSource& source : libraryAssets) {
        QString id = source.id();
        // For a library A, B, A the second A is at position 2. Unless the first state is newer,
        // the second replaces it and A's order becomes 2; otherwise A keeps position 0. B is 1
        // either way.
        auto existing = tables.assetByID.find(id);
        if (existing == tables.assetByID.end()) {
            tables.availableAssetIDs.insert(id);
            tables.assetOrderByID.insert(id, position);
            // The ID is moved only in this last insertion, after the other two tables have copied
            // it.
            tables.assetByID.insert(std::move(id), source);
        } else if (!isNewerState(*existing, source)) {
            *existing = source;
            tables.assetOrderByID.insert(id, position);
        }
        // Counts repeated IDs as well, so a position is always an index into libraryAssets; the
        // shifting in followingLookupTables relies on that.
        ++position;
    }
    // Kept so that the next library list can be compared with the one these tables describe.
    tables.madeFrom = libraryAssets;
    return tables;
}

std::optional<std::vector<std::size_t>> AssetGridStore::addedScreenshots(const LookupTables& current,
                                                                       const library::ScreenshotSourceSet& libraryAssets) {
    // No result means that the tables have to be rebuilt, whereas an empty vector means that
    // nothing was inserted.
    if (current.madeFrom.isEmpty()) return std::nullopt;
    auto inserted = library::insertionsBetween(current.madeFrom, libraryAssets);
    if (!inserted) return std::nullopt;
    // New ids only, each once: an id the list holds already could change which of its states the
    // tables keep.
    QSet<QString> insertedIDs;
    for (const std::size_t index : *inserted) {
        const QString id = libraryAssets[index].id();
        if (current.availableAssetIDs.contains(id) || insertedIDs.contains(id)) return std::nullopt;
        insertedIDs.insert(id);
    }
    return inserted;
}

AssetGridStore::LookupTables AssetGridStore::followingLookupTables(const LookupTables& current,
                                                                   const library::ScreenshotSourceSet& libraryAssets,
                                                                   const std::optional<std::vector<std::size_t>>& added) {
    // The added positions must have been worked out for this same pair of current and
    // libraryAssets. The check for an empty source keeps tables of unknown origin from passing as
    // up to date when the new list is empty too.
    if (!current.madeFrom.isEmpty() && current.madeFrom.isSharedWith(libraryAssets)) return current;
    if (!added) return sharingUnchanged(makeLookupTables(libraryAssets), current);
    const std::vector<std::size_t>& inserted = *added;
    // The copy shares its data with current until it is written to, so current stays as it was.
    LookupTables tables = current;
    tables.madeFrom = libraryAssets;
    if (inserted.empty()) return tables; // the same elements: the same tables
    // An element at position p of the old list moves on by the insertions before it: those whose
    // position less the insertions before them is at most p.
    std::vector<qint64> movedFrom;
    movedFrom.reserve(inserted.size());
    // Say P, Q, R becomes N, P, Q, M, R: the insertions at 0 and 3 give 0 and 2. P at 0 and Q at 1
    // each pass one entry and move to 1 and 2; R at 2 passes both and moves to 4. The search needs
    // the inserted positions in ascending order.
    for (std::size_t k = 0; k < inserted.size(); ++k) movedFrom.push_back(qint64(inserted[k] - k));
    for (auto it = tables.assetOrderByID.begin(); it != tables.assetOrderByID.end(); ++it) {
        it.value() += std::upper_bound(movedFrom.begin(), movedFrom.end(), it.value()) - movedFrom.begin();
    }
    // New IDs go in after the shift, because their indexes are already final and would otherwise
    // be moved a second time.
    for (const std::size_t index : inserted) {
        const library::ScreenshotSource& source = libraryAssets[index];
        const QString id = source.id();
        tables.availableAssetIDs.insert(id);
        tables.assetOrderByID.insert(id, qint64(index));
        tables.assetByID.insert(id, source);
    }
    return tables;
}

AssetGridStore::LookupTables AssetGridStore::sharingUnchanged(LookupTables made, const LookupTables& current) {
    // Equal content is swapped for the current table's shared data, so the duplicate can be freed
    // and the later comparison in applyLookupTables need not walk it.
    if (made.availableAssetIDs == current.availableAssetIDs) made.availableAssetIDs = current.availableAssetIDs;
    if (made.assetByID == current.assetByID) made.assetByID = current.assetByID;
    if (made.assetOrderByID == current.assetOrderByID) made.assetOrderByID = current.assetOrderByID;
    return made;
}

AssetGridStore::LookupTables AssetGridStore::lookupTables() const {
    return {m_availableAssetIDs, m_assetByID, m_assetOrderByID, m_lookupTablesMadeFrom};
}

void AssetGridStore::forgetLookupTablesSource() {
    // It may be the last copy of a large list.
    releaseOnPool(std::exchange(m_lookupTablesMadeFrom, library::ScreenshotSourceSet()));
}

void AssetGridStore::applyLookupTables(LookupTables tables) {
    // The tables of a large library take a while to free: those replaced, and new ones equal to the
    // current, go to the pool.
    LookupTables replaced;
    // Tables are swapped and signalled one by one. A listener to this first signal still sees the
    // former assetByID and order, so code that needs all three to agree has to wait for the whole
    // call.
    if (tables.availableAssetIDs != m_availableAssetIDs) {
        replaced.availableAssetIDs = std::exchange(m_availableAssetIDs, std::move(tables.availableAssetIDs));
        Q_EMIT availableAssetIDsChanged();
    }
    if (tables.assetByID != m_assetByID) {
        replaced.assetByID = std::exchange(m_assetByID, std::move(tables.assetByID));
        Q_EMIT assetByIDChanged();
    }
    if (tables.assetOrderByID != m_assetOrderByID) {
        replaced.assetOrderByID = std::exchange(m_assetOrderByID, std::move(tables.assetOrderByID));
        Q_EMIT assetOrderByIDChanged();
    }
    replaced.madeFrom = std::exchange(m_lookupTablesMadeFrom, std::move(tables.madeFrom));
    releaseOnPool(std::move(replaced), std::move(tables));
}

} // namespace glimmerdeck::ui
