/*
 * Fills the sheet's two lists in sequence: first the screenshots of the same session, then the
 * related ones with the session's ids left out. Each stage awaits a list of ids, resolves them one
 * by one into a local list and publishes that list once, provided the asset is still current. The
 * loader may disappear during any await, so it is checked again before its state is touched.
 */
#include "ui/detail/ScreenshotDetailLoader.h"

#include "logging/AppLogger.h"

#include <utility>

namespace glimmerdeck::ui {

using library::ScreenshotSource;
using LoggingConfig::Category;

QCoro::Task<> ScreenshotDetailLoader::loadRelated(ScreenshotSource asset, Resolve resolve, CancellationToken token) {
    return runLoadRelated(Self(this), std::move(asset), std::move(resolve), std::move(token));
}

QCoro::Task<> ScreenshotDetailLoader::runLoadRelated(Self self, ScreenshotSource asset, Resolve resolve,
                                                     CancellationToken token) {
    // A task cancelled before it ran must not take the current screenshot from a newer one.
    if (!self || token.isCancelled()) co_return;
    const QString assetID = asset.id();
    // Makes this asset the one isCurrent() accepts. The image generation is left alone, so an
    // image load of the same screenshot running beside this one stays valid.
    self->m_currentAssetID = assetID;
    AppLogger::info(QStringLiteral("Starting related screenshot load for assetId: ") + assetID, Category::appLifecycle);
    self->setIsLoadingRelated(true);
    self->setRelatedAssets({});
    self->setRelatedMatchKind(std::nullopt);
    self->setSittingAssets({});

    QSet<QString> sittingIDs = co_await loadSittingAssets(self, assetID, resolve, token);
    // loadRelatedAssets() reads `self` before its first await without checking it, so this check
    // must stay directly before the call.
    if (!self || token.isCancelled()) co_return;
    co_await loadRelatedAssets(self, std::move(asset), std::move(sittingIDs), std::move(resolve), std::move(token));
}

QCoro::Task<QSet<QString>> ScreenshotDetailLoader::loadSittingAssets(Self self, QString assetID, Resolve resolve,
                                                                     CancellationToken token) {
    // Copied into the coroutine, because the loader and its dependencies may be destroyed during
    // the await.
    const auto sittingAssetIDs = self->m_dependencies.sittingAssetIDs;
    const QStringList ids = co_await sittingAssetIDs(assetID);
    // Includes ids that will not resolve, so the related list leaves those out too.
    const QSet<QString> allIDs(ids.cbegin(), ids.cend());
    QList<ScreenshotSource> resolved;
    for (const QString& id : ids) {
        if (token.isCancelled()) co_return allIDs;
        if (auto asset = co_await resolve(id)) resolved.append(std::move(*asset));
    }
    // Published once, at the end, rather than per resolved screenshot.
    if (!resolved.isEmpty() && self && self->isCurrent(assetID, token)) self->setSittingAssets(std::move(resolved));
    co_return allIDs;
}

QCoro::Task<> ScreenshotDetailLoader::loadRelatedAssets(Self self, ScreenshotSource asset, QSet<QString> sittingIDs,
                                                        Resolve resolve, CancellationToken token) {
    const QString assetID = asset.id();
    const auto relatedScreenshots = self->m_dependencies.relatedScreenshots;
    const search::RelatedScreenshotMatches matches = co_await relatedScreenshots(assetID, std::move(asset), relatedLimit);
    if (token.isCancelled()) {
        AppLogger::info(QStringLiteral("Canceled related screenshot load after similarity query for assetId: ") + assetID,
                        Category::appLifecycle);
        co_return;
    }
    AppLogger::info(QStringLiteral("Loaded %1 related screenshot IDs").arg(matches.assetIDs.size()), Category::appLifecycle);
    // A same-session screenshot is listed there only, and the list is not topped up to the limit.
    QList<ScreenshotSource> kept;
    // With 6 matches of which 2 belong to the session, at most 4 are kept, and fewer when an id
    // does not resolve.
    for (const QString& id : matches.assetIDs) {
        if (sittingIDs.contains(id)) continue;
        if (token.isCancelled()) co_return;
        if (auto related = co_await resolve(id)) kept.append(std::move(*related));
    }
    if (!self || !self->isCurrent(assetID, token)) co_return;
    self->setRelatedAssets(std::move(kept));
    self->setRelatedMatchKind(matches.kind);
    // Cleared last, so a slot reacting to it finds list and kind in place. An empty result emits
    // no relatedAssetsChanged, as the list was emptied at the start; this flag then marks the end.
    self->setIsLoadingRelated(false);
}

} // namespace glimmerdeck::ui
