/*
 * Declares the object that runs semantic search as coroutines and keeps the state of its
 * background work. Both public searches take a query, a limit, an optional restriction and a
 * cancellation token. One gives back a source set, the other pairs of source and optional score.
 * Registration and warm-up state sits in public fields, which outside code can read and change
 * without going through a method.
 */
#pragma once

#include "core/CancellationToken.h"
#include "core/TaskHandle.h"
#include "library/ScreenshotSourceSet.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <utility>

namespace glimmerdeck::search {

class SearchCorpusIndex;
class SearchMetadataCache;
class SearchMetadataProviding;
class SemanticSearchProviding;
class VisualSearchProviding;

// Semantic retrieval (with and without the lexical gate), and the background work that keeps the
// semantic service's picture of the library and the image-text model's text encoder ready. Main thread.
class SearchRetrievalCoordinator {
public:
    SearchRetrievalCoordinator(SearchCorpusIndex& corpusIndex, SearchMetadataCache& metadataCache,
                               SearchMetadataProviding& metadata, SemanticSearchProviding& semantic,
                               VisualSearchProviding& visual);
    ~SearchRetrievalCoordinator();
    SearchRetrievalCoordinator(const SearchRetrievalCoordinator&) = delete;
    SearchRetrievalCoordinator& operator=(const SearchRetrievalCoordinator&) = delete;

    // Arguments come by value because a coroutine can outlive the caller's statement: its frame
    // keeps its own copies, where a reference could dangle after the first suspension.
    QCoro::Task<library::ScreenshotSourceSet>
    semanticSearchWithLexicalGate(QString query, int limit, std::optional<QList<library::ScreenshotSource>> restrictTo,
                                  CancellationToken token = {});
    // The float may be absent, so check it before reading it.
    QCoro::Task<QList<std::pair<library::ScreenshotSource, std::optional<float>>>>
    semanticCandidates(QString query, int limit, std::optional<QList<library::ScreenshotSource>> restrictTo,
                       CancellationToken token = {});
    void queueSemanticRegistration(const QList<library::ScreenshotSource>& assets);
    void performFullSemanticRegistration(const library::ScreenshotSourceSet& assets);
    void requestSigLIP2WarmupIfNeeded();
    void reset();

    std::shared_ptr<TaskHandle> semanticRegistrationTask;
    std::shared_ptr<TaskHandle> siglip2ModelWarmupTask;
    // A hash holds one entry per key, so an asset queued again under the same key takes no second
    // place.
    QHash<QString, library::ScreenshotSource> pendingSemanticRegistrationAssets;
    bool isPerformingFullSemanticRegistration = false;
    bool hasRequestedSigLIP2Warmup = false;

private:
    // The ids semantic hits may come from; none means every hit may stay.
    std::optional<QSet<QString>> semanticCandidateIDs(const std::optional<QList<library::ScreenshotSource>>& restrictTo) const;
    QCoro::Task<library::ScreenshotSourceSet> applyLexicalGate(library::ScreenshotSourceSet candidates, QString query,
                                                               QStringList gateTokens, int limit, CancellationToken token);
    QCoro::Task<QHash<QString, QString>> loadLowercasedOCRTexts(QStringList ids, CancellationToken token);
    void finishSemanticRegistrationBatch(const QList<library::ScreenshotSource>& batch);

    // These five references are not owned; the objects behind them must outlive the coordinator.
    SearchCorpusIndex& m_corpusIndex;
    SearchMetadataCache& m_metadataCache;
    SearchMetadataProviding& m_metadata;
    SemanticSearchProviding& m_semantic;
    VisualSearchProviding& m_visual;
    // Declared last, so destroyed first: a weak_ptr taken from it expires before the other members
    // go, unless a shared copy is held elsewhere.
    std::shared_ptr<const int> m_alive = std::make_shared<const int>(0);
};

} // namespace glimmerdeck::search
