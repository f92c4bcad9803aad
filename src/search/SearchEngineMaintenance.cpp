#include "search/SearchEngine.h"

#include "library/AppNotifications.h"
#include "logging/AppLogger.h"
#include "core/AsyncKit.h"
#include "core/ReleaseOnPool.h"
#include "search/BuildDateCache.h"
#include "library/ScreenshotListInsertions.h"

#include <QScopeGuard>

#include <algorithm>

namespace glimmerdeck::search {

namespace {

QList<library::ScreenshotSource> listOf(const library::ScreenshotSourceSet& assets) {
    return QList<library::ScreenshotSource>(assets.begin(), assets.end());
}

// Edits a map the corpus index holds without a deep copy: taken out, changed, put back.
template <typename Value, typename Edit>
void editHeld(const Value& held, const std::function<void(Value)>& put, Edit edit) {
    Value value = held;
    put(Value());
    edit(value);
    put(std::move(value));
}

template <typename Map> void keepKeys(Map& map, const QSet<QString>& keys) {
    map.removeIf([&keys](const auto& entry) { return !keys.contains(entry.key()); });
}

// A list that holds each id once, with a few screenshots of ids it does not hold put in: they are the
// whole change, added. Nothing when `after` is not that.
std::optional<SearchEngine::AssetChange> screenshotsOfNewIDs(const library::ScreenshotSourceSet& before,
                                                             const library::ScreenshotSourceSet& after) {
    const auto inserted = library::insertionsBetween(before, after);
    if (!inserted) return std::nullopt;
    SearchEngine::AssetChange change;
    for (const std::size_t index : *inserted) {
        const QString id = after[index].id();
        if (change.addedIDs.contains(id)) return std::nullopt;
        change.addedIDs.insert(id);
        change.changedAssets.append(after[index]);
    }
    if (change.addedIDs.isEmpty()) return change;
    // The ids are compared with the listed ones in place: a file's id is read, not copied.
    for (const auto& asset : before) {
        const library::CustomAsset* file = asset.customAsset();
        if (file ? change.addedIDs.contains(file->id) : change.addedIDs.contains(asset.id())) return std::nullopt;
    }
    change.kind = SearchEngine::AssetChange::Kind::added;
    return change;
}

} // namespace

std::pair<SearchEngine::AssetChange, bool> SearchEngine::assetChangeBetween(const library::ScreenshotSourceSet& before,
                                                                            const library::ScreenshotSourceSet& after,
                                                                            bool beforeHoldsEachIDOnce) {
    if (beforeHoldsEachIDOnce) {
        if (auto few = screenshotsOfNewIDs(before, after)) return {std::move(*few), true};
    }
    // Each id's last element in `before`; an id met in `after` is marked rather than erased, so that
    // meeting it again tells that `after` holds it twice.
    QHash<QString, const library::ScreenshotSource*> old;
    old.reserve(qsizetype(before.size()));
    for (const auto& asset : before) old.insert(asset.id(), &asset);
    AssetChange change;
    bool eachIDOnce = true;
    for (const auto& asset : after) {
        QString id = asset.id();
        const auto it = old.find(id);
        if (it == old.end() || *it == nullptr) {
            if (it != old.end() || change.addedIDs.contains(id)) eachIDOnce = false;
            change.addedIDs.insert(std::move(id));
            change.changedAssets.append(asset);
            continue;
        }
        if (!(**it == asset)) {
            change.updatedIDs.insert(id);
            change.changedAssets.append(asset);
        }
        *it = nullptr;
    }
    QSet<QString> removed;
    for (auto it = old.cbegin(); it != old.cend(); ++it)
        if (it.value()) removed.insert(it.key());
    if (!removed.isEmpty()) {
        change.kind = AssetChange::Kind::full;
        change.removedIDs = std::move(removed);
    } else if (!change.addedIDs.isEmpty()) {
        change.kind = AssetChange::Kind::added;
    }
    return {std::move(change), eachIDOnce};
}

// A list replaced before it was taken up may be the last copy of an older library: it is let go of on the pool.
void SearchEngine::setPendingAssetSync(library::ScreenshotSourceSet assets) {
    if (m_pendingAssetSync) releaseOnPool(std::move(*m_pendingAssetSync));
    m_pendingAssetSync = std::move(assets);
}

void SearchEngine::syncAssets(const library::ScreenshotSourceSet& assets) {
    setPendingAssetSync(assets);
    if (m_assetSyncTask) return; // the running loop takes the newest list next
    auto self = std::make_shared<std::weak_ptr<TaskHandle>>();
    auto sync = [this, alive = std::weak_ptr<const int>(m_alive), self](CancellationToken) -> QCoro::Task<> {
        while (!alive.expired() && m_pendingAssetSync) {
            library::ScreenshotSourceSet target = *std::exchange(m_pendingAssetSync, std::nullopt);
            const std::uint64_t version = m_assetListVersion;
            const library::ScreenshotSourceSet& before = m_corpusIndex.currentAssets();
            const bool eachIDOnce = before.isEmpty() || m_syncedListWithEachIDOnce.isSharedWith(before);
            auto finding = runOn(Executor::pool(), [before, target, eachIDOnce] {
                return assetChangeBetween(before, target, eachIDOnce);
            });
            auto found = co_await std::move(finding);
            AssetChange& change = found.first;
            const bool targetHoldsEachIDOnce = found.second;
            // Its id sets were made on the pool: freed here, they would wait for a pool thread's allocator.
            // The list it replaces as the one known to hold each id once goes with them.
            library::ScreenshotSourceSet replacedList;
            const auto freeOnPool = qScopeGuard([&change, &replacedList] {
                releaseOnPool(std::move(change), std::move(replacedList));
            });
            if (alive.expired()) co_return;
            if (m_assetListVersion != version) {
                // Another update came first: the change is found again from it.
                if (!m_pendingAssetSync) m_pendingAssetSync = std::move(target);
                else releaseOnPool(std::move(target));
                continue;
            }
            applyAssetUpdate(target, change);
            replacedList = std::exchange(m_syncedListWithEachIDOnce,
                                         targetHoldsEachIDOnce ? target : library::ScreenshotSourceSet());
        }
        if (!alive.expired() && m_assetSyncTask == self->lock()) m_assetSyncTask.reset();
    };
    m_assetSyncTask = TaskHandle::start(std::move(sync));
    *self = m_assetSyncTask;
}

void SearchEngine::applyAssetUpdate(const library::ScreenshotSourceSet& assets, const AssetChange& change,
                                    std::optional<CorpusListing> listing) {
    ++m_assetListVersion;
    m_corpusIndex.setCurrentAssets(assets);
    // The list for the backfill is made off the main thread: it grows with the library.
    // The task lets its copy of the list go with the listing, on the pool: held to its end, it could be
    // the last copy of a library replaced meanwhile.
    m_backfillTask = TaskHandle::start(
        [backfill = m_dependencies.lowOCRBackfill, assets](CancellationToken token) mutable -> QCoro::Task<> {
            auto listing = runOn(Executor::pool(), [assets = std::move(assets)] { return listOf(assets); });
            QList<library::ScreenshotSource> list = co_await std::move(listing);
            // Made on the pool and as long as the library: a list no longer wanted is freed there too.
            if (token.isCancelled()) {
                releaseOnPool(std::move(list));
                co_return;
            }
            auto request = backfill->requestBackfill(std::move(list));
            co_await std::move(request);
        });

    switch (change.kind) {
    case AssetChange::Kind::none:
        return;
    case AssetChange::Kind::full: {
        if (change.removedIDs) {
            applyKnownFullChange(assets, change);
            return;
        }
        m_corpusIndex.advanceAssetGeneration();
        if (!listing || !listing->madeFrom.isSharedWith(assets)) listing = CorpusListing::of(assets);
        // Its tables end up in the registry or go with it, which the pool frees.
        const auto freeOnPool = qScopeGuard([&listing] { releaseOnPool(std::move(*listing)); });
        const QSet<QString>& ids = listing->ids;
        editHeld<QHash<QString, QStringList>>(
            m_corpusIndex.dateCache(), [this](auto map) { m_corpusIndex.setDateCache(std::move(map)); },
            [&ids](auto& map) { keepKeys(map, ids); });
        keepKeys(m_metadataCache->descriptionsLowercased, ids);
        keepKeys(m_metadataCache->metadataInvalidationEpochsByAssetID, ids);
        m_corpusIndex.replaceAssetRegistry(std::move(listing->registry), ids);
        const QSet<QString>& registered = m_corpusIndex.currentRegistryIDs();
        editHeld<QHash<QString, QString>>(
            m_corpusIndex.duplicateSignatureByAssetID(),
            [this](auto map) { m_corpusIndex.setDuplicateSignatureByAssetID(std::move(map)); },
            [&registered](auto& map) { keepKeys(map, registered); });
        scheduleDuplicateSignatureRefresh(registered);
        m_metadataCache->refreshTextIndex(*listing);
        m_metadataCache->refreshDescriptionCache(*listing);
        m_retrievalCoordinator->performFullSemanticRegistration(assets);
        m_retrievalCoordinator->requestSigLIP2WarmupIfNeeded();
        return;
    }
    case AssetChange::Kind::added: {
        // Found id by id, the change brings its assets; else they are picked from the list.
        library::ScreenshotSourceSet changed = change.changedAssets;
        if (changed.isEmpty())
            for (const auto& asset : assets)
                if (change.addedIDs.contains(asset.id())) changed.append(asset);
        QStringList addedIDs;
        QList<library::ScreenshotSource> added;
        for (const auto& asset : changed) {
            if (!change.addedIDs.contains(asset.id())) continue;
            addedIDs.append(asset.id());
            added.append(asset);
        }
        registerAssets(changed);
        scheduleDuplicateSignatureRefresh(change.addedIDs);
        m_metadataCache->refreshForChange({}, addedIDs, m_corpusIndex.assetGeneration());
        m_retrievalCoordinator->queueSemanticRegistration(added);
        m_retrievalCoordinator->requestSigLIP2WarmupIfNeeded();
        return;
    }
    }
}

// The full change from its ids: what left is dropped entry by entry, what came or changed is
// registered, and the rest keeps what it had, which a rebuild from the whole list would give again.
void SearchEngine::applyKnownFullChange(const library::ScreenshotSourceSet& assets, const AssetChange& change) {
    const std::uint64_t generationBefore = m_corpusIndex.assetGeneration();
    m_corpusIndex.advanceAssetGeneration();
    const QSet<QString>& removed = *change.removedIDs;
    editHeld<QHash<QString, QStringList>>(
        m_corpusIndex.dateCache(), [this](auto map) { m_corpusIndex.setDateCache(std::move(map)); },
        [&removed](auto& map) {
            for (const QString& id : removed) map.remove(id);
        });
    editHeld<QHash<QString, QString>>(
        m_corpusIndex.duplicateSignatureByAssetID(),
        [this](auto map) { m_corpusIndex.setDuplicateSignatureByAssetID(std::move(map)); },
        [&removed](auto& map) {
            for (const QString& id : removed) map.remove(id);
        });
    for (const QString& id : removed) {
        m_metadataCache->metadataInvalidationEpochsByAssetID.remove(id);
        m_corpusIndex.unregisterAsset(id);
    }
    registerAssets(change.changedAssets);
    QSet<QString> changedIDs = change.addedIDs;
    changedIDs.unite(change.updatedIDs);
    scheduleDuplicateSignatureRefresh(changedIDs);
    QStringList addedIDs;
    for (const auto& asset : change.changedAssets)
        if (change.addedIDs.contains(asset.id())) addedIDs.append(asset.id());
    m_metadataCache->refreshForChange(removed, addedIDs, generationBefore);
    m_retrievalCoordinator->performFullSemanticRegistration(assets);
    m_retrievalCoordinator->requestSigLIP2WarmupIfNeeded();
}

void SearchEngine::registerAssets(const library::ScreenshotSourceSet& assets) {
    for (const auto& asset : assets) m_corpusIndex.registerAsset(asset);
}

void SearchEngine::removeAssetFromIndex(const QString& assetID) {
    editHeld<QHash<QString, QStringList>>(
        m_corpusIndex.dateCache(), [this](auto map) { m_corpusIndex.setDateCache(std::move(map)); },
        [&assetID](auto& map) { map.remove(assetID); });
    m_metadataCache->ocrTextLowercased.remove(assetID);
    m_metadataCache->descriptionsLowercased.remove(assetID);
    m_metadataCache->metadataInvalidationEpochsByAssetID.remove(assetID);
    m_corpusIndex.unregisterAsset(assetID);
    editHeld<QHash<QString, QString>>(
        m_corpusIndex.duplicateSignatureByAssetID(),
        [this](auto map) { m_corpusIndex.setDuplicateSignatureByAssetID(std::move(map)); },
        [&assetID](auto& map) { map.remove(assetID); });
    editHeld<QSet<QString>>(
        m_corpusIndex.pendingDuplicateSignatureAssetIDs(),
        [this](auto ids) { m_corpusIndex.setPendingDuplicateSignatureAssetIDs(std::move(ids)); },
        [&assetID](auto& ids) { ids.remove(assetID); });
    m_corpusIndex.textIndex().removeFromTextIndex(assetID);
}

void SearchEngine::handleSearchMetadataChange(const std::optional<QStringList>& assetIDs) {
    m_metadataCache->invalidateMetadata(assetIDs);
}

void SearchEngine::handleOCRTextChange(const std::optional<QStringList>& assetIDs) {
    m_metadataCache->invalidateOCRTexts(assetIDs);
}

bool SearchEngine::isDescriptionWriteStale(const QString& assetID, std::uint64_t readEpoch) const {
    return m_metadataCache->isDescriptionWriteStale(assetID, readEpoch);
}

void SearchEngine::scheduleDuplicateSignatureRefresh(const QSet<QString>& assetIDs) {
    const QSet<QString>& registered = m_corpusIndex.currentRegistryIDs();
    QSet<QString> pending = m_corpusIndex.pendingDuplicateSignatureAssetIDs();
    const qsizetype before = pending.size();
    bool anyRegistered = false;
    if (&assetIDs == &registered) {
        // Every registered id: with none pending, the set is shared rather than copied id by id.
        anyRegistered = !registered.isEmpty();
        if (pending.isEmpty()) pending = registered;
        else pending.unite(registered);
    } else {
        for (const QString& id : assetIDs) {
            if (!registered.contains(id)) continue;
            anyRegistered = true;
            pending.insert(id);
        }
    }
    if (!anyRegistered) return;
    if (pending.size() != before) m_corpusIndex.setPendingDuplicateSignatureAssetIDs(std::move(pending));
    // Single flight: the running loop picks the new ids up with its next batch.
    if (m_corpusIndex.duplicateSignatureRefreshTask()) return;

    // The loop clears the stored task only while it is still its own (a reset may have replaced it).
    auto self = std::make_shared<std::weak_ptr<TaskHandle>>();
    auto refresh = [this, alive = std::weak_ptr<const int>(m_alive), self,
                    provider = m_dependencies.duplicateSignatures](CancellationToken token) -> QCoro::Task<> {
        while (!alive.expired()) {
            if (m_corpusIndex.pendingDuplicateSignatureAssetIDs().isEmpty() || token.isCancelled()) {
                if (m_corpusIndex.duplicateSignatureRefreshTask() == self->lock())
                    m_corpusIndex.setDuplicateSignatureRefreshTask(nullptr);
                co_return;
            }
            const QSet<QString> batch = m_corpusIndex.pendingDuplicateSignatureAssetIDs();
            m_corpusIndex.setPendingDuplicateSignatureAssetIDs({});
            QHash<QString, QString> fetched;
            bool failed = false;
            try {
                auto reading = provider->duplicateSignatures(batch);
                fetched = co_await std::move(reading);
            } catch (...) {
                failed = true;
            }
            if (alive.expired()) co_return;
            if (failed) {
                // The signatures stored for the batch stay: they are only replaced after a good read.
                AppLogger::warning(QStringLiteral("Duplicate-signature refresh failed for %1 assets").arg(batch.size()),
                                   LoggingConfig::Category::searchIndexing);
                continue;
            }
            if (token.isCancelled()) continue;
            editHeld<QHash<QString, QString>>(
                m_corpusIndex.duplicateSignatureByAssetID(),
                [this](auto map) { m_corpusIndex.setDuplicateSignatureByAssetID(std::move(map)); },
                [&](auto& signatures) {
                    for (const QString& id : batch) signatures.remove(id);
                    // An asset removed while the read ran gets no signature.
                    for (auto it = fetched.cbegin(); it != fetched.cend(); ++it)
                        if (m_corpusIndex.assetRegistry().contains(it.key())) signatures.insert(it.key(), it.value());
                });
            m_notifications.post(library::AppNotification::searchDuplicateSignatureCacheDidChange);
        }
    };
    auto task = TaskHandle::start(std::move(refresh));
    *self = task;
    m_corpusIndex.setDuplicateSignatureRefreshTask(std::move(task));
}

QCoro::Task<> SearchEngine::ensureDateCache(library::ScreenshotSourceSet assets, std::uint64_t assetGeneration,
                                            CancellationToken token) {
    const auto assetCount = static_cast<qsizetype>(assets.size());
    if (m_corpusIndex.dateCacheBuiltForAssetGeneration() == assetGeneration &&
        m_corpusIndex.dateCacheBuiltForAssetCount() == assetCount && !m_corpusIndex.dateCache().isEmpty())
        co_return;

    // At most one build runs: a newer one cancels it, and its empty result is dropped below.
    if (const auto& running = m_corpusIndex.dateCacheTask()) running->cancel();
    auto built = std::make_shared<QHash<QString, QStringList>>();
    auto task = TaskHandle::start([built, list = listOf(assets)](CancellationToken buildToken) -> QCoro::Task<> {
        auto building = buildDateCache(list, platform::CalendarLocale::current(), buildToken);
        *built = co_await std::move(building);
    });
    m_corpusIndex.setDateCacheTask(task);
    const std::weak_ptr<const int> alive = m_alive;
    co_await TaskHandle::finished(task);

    // An empty map is never stored, so a library without dated screenshots builds again next time.
    if (alive.expired() || token.isCancelled() || m_corpusIndex.assetGeneration() != assetGeneration || built->isEmpty())
        co_return;
    m_corpusIndex.setDateCache(std::move(*built));
    m_corpusIndex.setDateCacheBuiltForAssetGeneration(assetGeneration);
    m_corpusIndex.setDateCacheBuiltForAssetCount(assetCount);
}

} // namespace glimmerdeck::search
