#pragma once

#include "core/CancellationToken.h"
#include "core/Clock.h"
#include "core/LaunchTimingMarking.h"
#include "core/NotificationCenter.h"
#include "core/TaskHandle.h"
#include "library/ScreenshotSource.h"
#include "library/ScreenshotSourceSet.h"
#include "search/HiddenAssetsPersisting.h"
#include "search/SearchExecutionSnapshot.h"
#include "search/WindowSearch.h"
#include "ui/search/SearchRequestCoordinator.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::search {
class SearchEngine;
}

namespace glimmerdeck::ui {

// The search state of one main window: the field's draft and committed texts, the user's hidden and
// duplicate choices, the window's copy of the hidden ids, and the ids of the ranking shown with the
// counts it filtered out. It decides when requests run (a fast request 120 ms and a full one 350 ms
// after typing pauses, from two characters on; a full one at once on submit; 400 ms after an outside
// change of the text; a refresh 1 s after the index improves or the library changes), drops every
// result whose request id or the engine's asset generation is no longer current, and shows the spinner
// only for requests still running after 150 ms. The window's search runs the stages and the ranking;
// the scene hears searchCompleted, asks for a ranking of its scope and hands the ids taken to the grid.
//
// Main thread only. Every timer sleeps on the injected clock; every task holds the model weakly and
// ends without effect once it is gone or cancelled. Properties notify only when their value changes.
class SearchViewModel final : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        std::shared_ptr<search::HiddenAssetsPersisting> hiddenAssets; // required
        std::shared_ptr<Clock> clock = Clock::system();
        std::shared_ptr<LaunchTimingMarking> launchTiming; // none: phases are not marked
    };

    static constexpr std::chrono::milliseconds liveTypingSearchDelay{120};
    static constexpr std::chrono::milliseconds liveTypingSettleDelay{350};
    static constexpr std::chrono::milliseconds outsideChangeSearchDelay{400};
    static constexpr std::chrono::milliseconds refreshDelay{1000};
    static constexpr std::chrono::milliseconds spinnerDelay{150};
    static constexpr std::chrono::milliseconds coalescedUpdateDelay{50};
    // A failed load of the hidden ids is tried again after each of these, then left until the next load.
    static constexpr std::array<std::chrono::milliseconds, 3> hiddenAssetIdsRetryDelays{
        std::chrono::milliseconds(1000), std::chrono::milliseconds(2000), std::chrono::milliseconds(4000)};

    // The engine must outlive the model. Observers go on `notifications` (the default centre in the app).
    SearchViewModel(search::SearchEngine& engine, Dependencies dependencies,
                    NotificationCenter& notifications = NotificationCenter::defaultCenter(),
                    QObject* parent = nullptr);
    ~SearchViewModel() override;

    // Observed state.
    const QString& searchText() const { return m_searchText; }
    // Every write that changes the text schedules a search 400 ms later (nothing for the text whose
    // results are presented).
    void setSearchText(const QString& text);
    const QString& draftSearchText() const { return m_draftSearchText; }
    const QString& presentedQuery() const { return m_presentedQuery; }
    qsizetype hiddenAssetCount() const { return m_hiddenAssetCount; }
    bool showHiddenResults() const { return m_showHiddenResults; }
    void setShowHiddenResults(bool show);
    qsizetype duplicateAssetCount() const { return m_duplicateAssetCount; }
    bool showDuplicateResults() const { return m_showDuplicateResults; }
    void setShowDuplicateResults(bool show);
    std::uint64_t duplicateSignatureVersion() const { return m_duplicateSignatureVersion; }
    std::int64_t hiddenStatusVersion() const { return m_hiddenStatusVersion; }
    const QSet<QString>& hiddenAssetIds() const { return m_hiddenAssetIds; }
    bool isCorpusPending() const;
    void setIsCorpusPending(bool pending);
    bool isSearchSpinnerVisible() const;
    bool isRefiningVisualResults() const;

    // The window's search, whose stage results are announced through presentedQuery and searchCompleted.
    search::WindowSearch& search() { return m_search; }
    const search::WindowSearch& search() const { return m_search; }
    // The text and the choices over `scope`, as the ranking takes them.
    search::WindowSearchQuery query(search::WindowSearchScope scope = {}) const;
    // The window's search ranks `scope` with the text and the choices, beside the ranked ids held; the
    // caller decides whether the result is still wanted and hands it to takeRanking.
    QCoro::Task<search::WindowSearchResult> rank(search::WindowSearchScope scope, CancellationToken token);
    const SearchRequestCoordinator& requestCoordinator() const { return m_requestCoordinator; }

    // Questions of the toolbar and the grid's filtering (all on trimmed texts).
    bool isAwaitingResults() const;
    bool hasActiveSubmittedSearch() const;
    bool hasUnsubmittedDraft() const;

    // Request flow (SearchViewModelRequestFlow.cpp).
    // The search field's every edit.
    void draftTextDidChange(const QString& text);
    // Return in the field: runs the text at once; a blank text clears the results.
    void submitSearch(QString text);
    void submitSearch() { submitSearch(m_draftSearchText); }
    // The scene's launch has the live asset list: the engine takes it as a full change, a non-blank
    // text is searched again over it, and from now on every completed search is announced. `listing`,
    // made from `assets` off the main thread, spares the engine its pass over them.
    void attachLibraryAssets(const library::ScreenshotSourceSet& assets,
                             std::optional<search::CorpusListing> listing = std::nullopt);
    // The library's asset list changed: the engine syncs it and a non-blank text is refreshed 1 s later.
    // Nothing at all while the corpus is pending.
    void updateLibraryAssets(const library::ScreenshotSourceSet& assets);
    // Empties every result and brings the request flow to rest; announces no completion.
    void clearResults();
    // The scene is unbound: every task stops and what the user was still waiting for is kept as the
    // scene's resume query; the results stay.
    void suspendSearch();
    // The resume query, taken (absent afterwards) for submitSearch when the scene is bound again.
    std::optional<QString> takeSceneResumeQuery();

    // Results and ranking (SearchViewModel.cpp).
    // No text, nothing hidden and hidden results not asked for: the library passes unchanged.
    bool isUnfilteredBrowse() const;
    // The ids of the ranking shown, in order; empty while browsing.
    const QStringList& rankedIDs() const { return m_rankedIDs; }
    // Takes a ranked or provisional result's ids and counts, unless it is provisional while the results
    // of the text are still awaited (the grid then keeps what it shows). Returns whether it took them.
    bool takeRanking(const search::WindowSearchResult& result);
    // Nothing ranked is shown: no ids, both counts 0, and the search forgets the ranking it showed.
    void clearRanking();
    // Drops the screenshot from the results and the engine's index; the hidden ids stay.
    void removeAsset(const QString& assetID);
    // The renamed screenshot keeps its place in every result and its hidden mark.
    void handleAssetRenamed(const QString& oldAssetID, const library::ScreenshotSource& renamed);

    // Hidden screenshots (SearchViewModelHiddenAssets.cpp).
    // Changes the window's copy only; the caller stores the mark. Always raises hiddenStatusVersion,
    // which the scene follows.
    void updateHiddenStatus(const QString& assetID, bool hidden);
    // Reads the stored hidden ids. A failed read keeps the ids known so far and is tried again after
    // each of hiddenAssetIdsRetryDelays; a new call starts over.
    void loadHiddenAssetIds();

Q_SIGNALS:
    void searchTextChanged();
    void draftSearchTextChanged();
    void presentedQueryChanged();
    void hiddenAssetCountChanged();
    void showHiddenResultsChanged();
    void duplicateAssetCountChanged();
    void showDuplicateResultsChanged();
    void duplicateSignatureVersionChanged();
    void hiddenStatusVersionChanged();
    void hiddenAssetIdsChanged();
    void isCorpusPendingChanged();
    void isSearchSpinnerVisibleChanged();
    void isRefiningVisualResultsChanged();
    void rankedIDsChanged();
    // New results are there for the grid, or the results were cleared; only once the library is attached.
    void searchCompleted();

private:
    using Spinner = SearchRequestCoordinator::Spinner;
    using PresentationKind = SearchRequestCoordinator::Presentation::Kind;
    // Runs on the model after `delay` unless the task was cancelled or the model is gone.
    using DelayedStep = std::function<void(SearchViewModel&, const CancellationToken&)>;

    void setDraftSearchText(const QString& text);
    void setPresentedQuery(const QString& query);
    void setHiddenAssetIds(QSet<QString> ids);
    void setSpinner(Spinner spinner);
    void setPresentationKind(PresentationKind kind);
    void notifySearchComplete();
    void setFilteredOutCounts(qsizetype hidden, qsizetype duplicate);
    // `comparedWith`: the list the ids were compared with off the main thread, an equal ranking being
    // handed back as that list.
    void setRankedIDs(QStringList ids, const QStringList& comparedWith = {});

    // Request flow steps (SearchViewModelRequestFlow.cpp).
    std::shared_ptr<TaskHandle> startDelayed(Nanoseconds delay, DelayedStep step);
    void handleSearchTextChange();
    void startLiveTyping(const QString& text);
    void runLiveTypingRequest(const QString& text, const CancellationToken& token, bool settles);
    void scheduleDebouncedSearch(Nanoseconds delay, bool allowsRepeat, SearchRequestKind kind);
    bool refreshMustWait(const QString& query, SearchRequestKind kind) const;
    void scheduleRefresh();
    void runSearch(const QString& query, SearchRequestKind kind);
    QCoro::Task<> runSearchTask(QUuid id, QString query, std::uint64_t generation, SearchRequestKind kind,
                                std::shared_ptr<library::ScreenshotSourceSet> assets, CancellationToken token);
    bool isCurrentRequest(const QUuid& id, std::uint64_t generation) const;
    void showSpinnerIfCurrent(const QUuid& id, const QString& query, std::uint64_t generation);
    void receivePublication(const search::SearchExecutionSnapshot& snapshot, const QUuid& id, const QString& query,
                            std::uint64_t generation);
    void scheduleCoalescedUpdate(const QUuid& id, const QString& query, std::uint64_t generation);
    void finishRequest(const QUuid& id, const QString& query);
    void flushPendingAssetSync(const QUuid& id, const QString& query);
    void markLaunchPhase(LaunchPhase phase) const;

    QCoro::Task<> loadHiddenAssetIdsWithRetries(CancellationToken token);

    QString m_searchText;
    QString m_draftSearchText;
    QString m_presentedQuery;
    qsizetype m_hiddenAssetCount = 0;
    bool m_showHiddenResults = false;
    qsizetype m_duplicateAssetCount = 0;
    bool m_showDuplicateResults = false;
    std::uint64_t m_duplicateSignatureVersion = 0;
    std::int64_t m_hiddenStatusVersion = 0;
    QSet<QString> m_hiddenAssetIds;
    QStringList m_rankedIDs;
    SearchRequestCoordinator m_requestCoordinator;
    bool m_isLibraryAttached = false;
    search::WindowSearch m_search;
    Dependencies m_dependencies;
    std::shared_ptr<TaskHandle> m_hiddenAssetIdsLoadTask;
    NotificationObservation m_duplicateSignatureObserver;
    NotificationObservation m_searchIndexImprovementObserver;
    NotificationObservation m_recognisedTextObserver;
};

} // namespace glimmerdeck::ui
