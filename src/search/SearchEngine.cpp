/*
 * Sets up the engine's collaborators, connects library notifications to its handlers and forwards
 * resets and semantic lookups. The metadata cache and the retrieval coordinator work over the one
 * corpus index, and observers are installed last because their handlers use these objects. A
 * notification with an id list narrows the work to those ids; without one, the handlers receive
 * nothing or, for duplicate signatures, the whole registry. makeSearchResult reads from the
 * metadata provider directly.
 */
#include "search/SearchEngine.h"

#include "library/AppNotifications.h"

#include <QMetaType>
#include <QVariant>

namespace glimmerdeck::search {

namespace {

using library::AppNotification::assetDuplicateSignatureDidChange;
using library::AppNotification::ocrTextDidChange;
using library::AppNotification::searchMetadataDidChange;
using library::AppNotificationKey::assetIds;

const QString siglip2ModelsDidUnload = QStringLiteral("siglip2ModelsDidUnload");

// The "assetIds" list of a notification; absent or of another type counts as "every asset".
std::optional<QStringList> notifiedAssetIDs(const Notification& notification) {
    const QVariant value = notification.userInfo.value(assetIds);
    // The exact type is required because toStringList would also turn a plain string into a
    // one-element list. A list that is present but empty stays an empty list, which is different
    // from "every asset".
    if (value.typeId() != QMetaType::QStringList) return std::nullopt;
    return value.toStringList();
}

} // namespace

// The metadata, semantic and visual dependencies are dereferenced here and must not be null;
// launchTiming may be. Members are initialised in declaration order, so the corpus index exists
// before the cache and the cache before the coordinator. The cache's callback therefore looks the
// coordinator up when called instead of capturing it.
SearchEngine::SearchEngine(Dependencies dependencies, NotificationCenter& notifications)
    : m_dependencies(std::move(dependencies)), m_notifications(notifications),
      m_metadataCache(std::make_unique<SearchMetadataCache>(
          m_corpusIndex, *m_dependencies.metadata, m_dependencies.launchTiming,
          [this] { return m_retrievalCoordinator ? m_retrievalCoordinator->pendingSemanticRegistrationAssets.size() : 0; })),
      m_retrievalCoordinator(std::make_unique<SearchRetrievalCoordinator>(
          m_corpusIndex, *m_metadataCache, *m_dependencies.metadata, *m_dependencies.semantic, *m_dependencies.visual)) {
    installObservers(notifications);
}

SearchEngine::~SearchEngine() {
    // The body runs before any member is destroyed, so the backfill is told to stop while the
    // engine is still whole.
    if (m_backfillTask) m_backfillTask->cancel();
}

void SearchEngine::installObservers(NotificationCenter& notifications) {
    // Each handler holds the engine weakly: once it is gone a notification still queued does nothing.
    const auto observe = [&](const QString& name, std::function<void(const Notification&)> handle) {
        return notifications.addObserver(name, nullptr, &m_observerContext,
                                         [alive = std::weak_ptr<const int>(m_alive), handle](const Notification& n) {
                                             if (!alive.expired()) handle(n);
                                         });
    };
    m_searchMetadataObserver = observe(searchMetadataDidChange, [this](const Notification& notification) {
        handleSearchMetadataChange(notifiedAssetIDs(notification));
    });
    m_siglip2UnloadObserver = observe(siglip2ModelsDidUnload, [this](const Notification&) {
        // The next asset update warms the models again.
        m_retrievalCoordinator->hasRequestedSigLIP2Warmup = false;
    });
    m_duplicateSignatureObserver = observe(assetDuplicateSignatureDidChange, [this](const Notification& notification) {
        if (const auto ids = notifiedAssetIDs(notification)) {
            scheduleDuplicateSignatureRefresh(QSet<QString>(ids->begin(), ids->end()));
        } else {
            // May build the cached id set, at a cost that grows with the registry.
            scheduleDuplicateSignatureRefresh(m_corpusIndex.currentRegistryIDs());
        }
    });
    m_ocrTextObserver = observe(ocrTextDidChange, [this](const Notification& notification) {
        handleOCRTextChange(notifiedAssetIDs(notification));
    });
}

void SearchEngine::markLaunchPhase(LaunchPhase phase, std::optional<qint64> count) const {
    if (m_dependencies.launchTiming) m_dependencies.launchTiming->mark(phase, count);
}

QCoro::Task<library::SearchResult> SearchEngine::makeSearchResult(library::ScreenshotSource asset) {
    // This copy keeps the provider alive across the awaits; after the first one nothing here reads
    // the engine's members.
    const std::shared_ptr<SearchMetadataProviding> metadata = m_dependencies.metadata;
    // Both reads start before either is awaited, so they run side by side.
    auto ocrText = metadata->ocrText(asset);
    auto description = metadata->visualDescription(asset);
    std::optional<QString> text = co_await std::move(ocrText);
    std::optional<QString> visualDescription = co_await std::move(description);
    std::optional<QUrl> url;
    // Read before the asset is moved into the result; an asset that is not a custom one leaves the
    // URL empty.
    if (const auto* file = asset.customAsset()) url = file->url;
    co_return library::SearchResult{std::move(asset), std::move(text), std::move(visualDescription), std::move(url),
                                    1.0, 0};
}

// The resets empty the objects in place, so references handed out by corpusIndex, metadataCache
// and retrievalCoordinator stay valid.
void SearchEngine::resetMetadataCache() { m_metadataCache->reset(); }
void SearchEngine::resetRetrievalCoordinator() { m_retrievalCoordinator->reset(); }
void SearchEngine::resetCorpusIndex() { m_corpusIndex.reset(); }

QCoro::Task<QList<std::pair<library::ScreenshotSource, std::optional<float>>>>
SearchEngine::semanticCandidates(QString query, int limit, std::optional<QList<library::ScreenshotSource>> restrictTo) {
    // The caller's limit goes through unchanged; semanticSearchLimit is not applied here.
    auto candidates = m_retrievalCoordinator->semanticCandidates(std::move(query), limit, std::move(restrictTo));
    co_return co_await std::move(candidates);
}

} // namespace glimmerdeck::search
