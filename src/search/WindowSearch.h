#pragma once

#include "core/CancellationToken.h"
#include "library/ScreenshotSource.h"
#include "library/ScreenshotSourceSet.h"
#include "search/CorpusListing.h"
#include "search/SearchExecutionSnapshot.h"
#include "search/SearchQueryClassificationSnapshot.h"
#include "search/TextMatchMap.h"
#include "search/WindowSearchQuery.h"
#include "search/WindowSearchRanking.h"
#include "search/WindowSearchResult.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::search {

class SearchEngine;

// The search of one window over the shared engine: it hands the window's library list to the engine,
// runs a request's stages there, keeps what each stage published with the query it answers, and ranks
// a query's scope from those results, remembering the ranking last shown. The window's view model
// decides when requests run and which ones are still wanted, and holds the ranked ids.
//
// Main thread only; the stages run on the engine's pool. The engine must outlive the search.
class WindowSearch final : public QObject {
    Q_OBJECT

public:
    struct Request {
        QString query;
        library::ScreenshotSourceSet assets;
        std::uint64_t assetGeneration = 0; // the engine's when the request was made
        bool allowsExhaustiveLexicalScan = false;
        bool runsSlowStages = false;
        bool keepsPreviousSlowStageResults = false;
    };
    // Asked before each publication is applied; false drops it.
    using Accepts = std::function<bool()>;
    // Told of each publication once it is applied.
    using Published = std::function<void(const SearchExecutionSnapshot&)>;

    explicit WindowSearch(SearchEngine& engine, QObject* parent = nullptr);

    // The library list, as the scene's launch has it: the engine takes it as a full change, with its
    // listing when that was made already.
    void attachLibrary(const library::ScreenshotSourceSet& assets, std::optional<CorpusListing> listing = std::nullopt);
    // The library list changed: the engine syncs it.
    void followLibrary(const library::ScreenshotSourceSet& assets);
    const library::ScreenshotSourceSet& currentAssets() const;
    std::uint64_t assetGeneration() const;
    // A running build of the engine's date cache is given up: a new request or a clear needs another.
    void cancelDateCacheBuild();

    // Runs the request's stages. A publication is applied only while `accepts` says so and the engine's
    // asset generation is still the request's; an owner gone or a cancelled token drops the rest.
    QCoro::Task<> execute(Request request, Accepts accepts, Published published, CancellationToken token = {});

    // The latest results of each stage and the query each answers.
    const TextMatchMap& textSearchResults() const { return m_textSearchResults; }
    const QHash<QString, bool>& descriptionSearchResults() const { return m_descriptionSearchResults; }
    const library::ScreenshotSourceSet& semanticResults() const { return m_semanticResults; }
    const library::ScreenshotSourceSet& visualResults() const { return m_visualResults; }
    const QString& textSearchResultsQuery() const { return m_textSearchResultsQuery; }
    const QString& descriptionResultsQuery() const { return m_descriptionResultsQuery; }
    const QString& semanticResultsQuery() const { return m_semanticResultsQuery; }
    const QString& visualResultsQuery() const { return m_visualResultsQuery; }
    const SearchQueryClassificationSnapshot& queryClassification() const { return m_queryClassification; }

    // Takes one publication; the slow stages and the classification only where it says to replace them.
    void apply(const SearchExecutionSnapshot& snapshot);
    // Empties every result and its query.
    void clear();
    // Drops the screenshot from the results and the engine's index.
    void removeAsset(const QString& assetID);
    // The renamed screenshot keeps its place in every result; the old id leaves the engine's index.
    void renameAsset(const QString& oldAssetID, const library::ScreenshotSource& renamed);

    // The ranking pass for `query`, as a value that runs on any thread. The engine's registry ids are
    // computed only when it holds no cached set, and kept there.
    WindowSearchRanking ranking(const WindowSearchQuery& query) const;
    // Ranks the query's scope off the main thread: browsing for an unfiltered query; unchanged when the
    // ranking input and the scope's ids are those last shown; else ranked, or provisional while
    // nothing matched and stage results are missing. A cancelled token gives a result to discard.
    // `heldIDs`: the ranking the window holds; a ranked result equal to it comes back as that same list.
    QCoro::Task<WindowSearchResult> rank(WindowSearchQuery query, CancellationToken token = {},
                                         QStringList heldIDs = {});
    // The result is on screen: a ranking with its wave is unchanged from now on.
    void rememberShown(const WindowSearchResult& result);
    // What is shown changed other than by a ranking: the next one is made in full.
    void forgetShown();
    // The wave of the ranking last shown; none when forgotten.
    const WindowSearchResult::Wave* shownWave() const { return m_shownWave.get(); }

private:
    void replaceShownWave(std::shared_ptr<const WindowSearchResult::Wave> wave);

    SearchEngine& m_engine;
    TextMatchMap m_textSearchResults;
    QHash<QString, bool> m_descriptionSearchResults;
    library::ScreenshotSourceSet m_semanticResults;
    library::ScreenshotSourceSet m_visualResults;
    QString m_textSearchResultsQuery;
    QString m_descriptionResultsQuery;
    QString m_semanticResultsQuery;
    QString m_visualResultsQuery;
    SearchQueryClassificationSnapshot m_queryClassification;
    std::shared_ptr<const WindowSearchResult::Wave> m_shownWave;
};

} // namespace glimmerdeck::search
