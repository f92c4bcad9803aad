/*
 * Holds what a search window shows (texts, filters, ranking and counts) and signals when a value
 * really changes. A search runs through query(), which gathers the current inputs, rank(), which
 * passes them to the engine, and takeRanking(), which accepts or refuses the result. Spinner,
 * refinement and corpus flags live in the request coordinator's state and are only read and
 * written through here. Notifications about the index and recognised text lead to a refresh.
 */
#include "ui/search/SearchViewModel.h"

#include "core/ReleaseOnPool.h"
#include "library/AppNotifications.h"

#include <utility>

namespace glimmerdeck::ui {

SearchViewModel::SearchViewModel(search::SearchEngine& engine, Dependencies dependencies,
                                 NotificationCenter& notifications, QObject* parent)
    : QObject(parent), m_search(engine), m_dependencies(std::move(dependencies)) {
    m_duplicateSignatureObserver = notifications.addObserver(
        library::AppNotification::searchDuplicateSignatureCacheDidChange, nullptr, this, [this](const Notification&) {
            // A counter rather than a flag, so that every notification gives a new value to
            // compare with.
            ++m_duplicateSignatureVersion;
            Q_EMIT duplicateSignatureVersionChanged();
        });
    m_searchIndexImprovementObserver =
        notifications.addObserver(library::AppNotification::searchIndexDidImprove, nullptr, this,
                                  [this](const Notification&) { scheduleRefresh(); });
    // Text recognised while a search is shown can match it: without a refresh, a search typed
    // during indexing would keep saying nothing was found after the text is there.
    m_recognisedTextObserver = notifications.addObserver(library::AppNotification::ocrTextDidChange, nullptr, this,
                                                         [this](const Notification&) { scheduleRefresh(); });
}

SearchViewModel::~SearchViewModel() {
    // The observers go first, so that no notification can schedule a refresh once the tasks below
    // are cancelled.
    m_duplicateSignatureObserver.reset();
    m_searchIndexImprovementObserver.reset();
    m_recognisedTextObserver.reset();
    if (m_hiddenAssetIdsLoadTask) m_hiddenAssetIdsLoadTask->cancel();
    m_requestCoordinator.reset();
}

void SearchViewModel::setSearchText(const QString& text) {
    // Setting the same text again starts no search. The comparison is exact, so an added trailing
    // space does count as a change.
    if (m_searchText == text) return;
    m_searchText = text;
    // Listeners hear of the new text before the search for it is handled.
    Q_EMIT searchTextChanged();
    handleSearchTextChange();
}

void SearchViewModel::setDraftSearchText(const QString& text) {
    if (m_draftSearchText == text) return;
    m_draftSearchText = text;
    Q_EMIT draftSearchTextChanged();
}

void SearchViewModel::setPresentedQuery(const QString& query) {
    if (m_presentedQuery == query) return;
    m_presentedQuery = query;
    Q_EMIT presentedQueryChanged();
}

void SearchViewModel::setShowHiddenResults(bool show) {
    if (m_showHiddenResults == show) return;
    m_showHiddenResults = show;
    Q_EMIT showHiddenResultsChanged();
}

void SearchViewModel::setShowDuplicateResults(bool show) {
    if (m_showDuplicateResults == show) return;
    m_showDuplicateResults = show;
    Q_EMIT showDuplicateResultsChanged();
}

void SearchViewModel::setHiddenAssetIds(QSet<QString> ids) {
    if (m_hiddenAssetIds == ids) return;
    m_hiddenAssetIds = std::move(ids);
    Q_EMIT hiddenAssetIdsChanged();
}

bool SearchViewModel::isCorpusPending() const {
    return m_requestCoordinator.state.corpus == SearchRequestCoordinator::Corpus::pending;
}

void SearchViewModel::setIsCorpusPending(bool pending) {
    if (isCorpusPending() == pending) return;
    m_requestCoordinator.state.corpus =
        pending ? SearchRequestCoordinator::Corpus::pending : SearchRequestCoordinator::Corpus::ready;
    Q_EMIT isCorpusPendingChanged();
}

bool SearchViewModel::isSearchSpinnerVisible() const {
    return m_requestCoordinator.state.presentation.spinner == Spinner::visible;
}

bool SearchViewModel::isRefiningVisualResults() const {
    return m_requestCoordinator.state.presentation.kind == PresentationKind::visualRefinement;
}

void SearchViewModel::setSpinner(Spinner spinner) {
    if (m_requestCoordinator.state.presentation.spinner == spinner) return;
    m_requestCoordinator.state.presentation.spinner = spinner;
    Q_EMIT isSearchSpinnerVisibleChanged();
}

void SearchViewModel::setPresentationKind(PresentationKind kind) {
    if (m_requestCoordinator.state.presentation.kind == kind) return;
    m_requestCoordinator.state.presentation.kind = kind;
    Q_EMIT isRefiningVisualResultsChanged();
}

// True while the text has no results of its own on screen. Outer spaces do not count: "red " with
// "red" presented and no spinner is not awaiting, while "red chair" is. Blank text never awaits,
// even with the spinner visible.
bool SearchViewModel::isAwaitingResults() const {
    const QString text = m_searchText.trimmed();
    if (text.isEmpty()) return false;
    if (isSearchSpinnerVisible()) return true;
    return text != m_presentedQuery.trimmed();
}

bool SearchViewModel::hasActiveSubmittedSearch() const {
    // A pending corpus counts as an active search for any text that is not blank, so this comes
    // before the live typing case.
    if (isCorpusPending() && !m_searchText.trimmed().isEmpty()) return true;
    // While typing over results already presented, the older ones may stay: "red ch" over a
    // presented "red" gives false here, although isAwaitingResults() is true. With nothing
    // presented yet, the ordinary answer below applies.
    if (m_requestCoordinator.state.input == SearchRequestCoordinator::InputFlow::liveTyping &&
        !m_presentedQuery.trimmed().isEmpty())
        return false;
    return isAwaitingResults();
}

bool SearchViewModel::hasUnsubmittedDraft() const { return m_draftSearchText.trimmed() != m_searchText.trimmed(); }

search::WindowSearchQuery SearchViewModel::query(search::WindowSearchScope scope) const {
    return {m_searchText, m_hiddenAssetIds, m_showHiddenResults, m_showDuplicateResults, std::move(scope)};
}

QCoro::Task<search::WindowSearchResult> SearchViewModel::rank(search::WindowSearchScope scope,
                                                              CancellationToken token) {
    // The ranking now held goes along with the query. Being implicitly shared, the list costs no
    // copy of its ids.
    return m_search.rank(query(std::move(scope)), std::move(token), m_rankedIDs);
}

bool SearchViewModel::isUnfilteredBrowse() const { return query().isUnfilteredBrowse(); }

bool SearchViewModel::takeRanking(const search::WindowSearchResult& result) {
    // A provisional ranking is refused while results are awaited; false tells the caller that
    // counts and ids were left as they were. Any other status is taken even then.
    if (result.status == search::WindowSearchResult::Status::provisional && isAwaitingResults()) return false;
    // The counts come first, so that whoever reacts to the new ids already reads the counts that
    // belong to them.
    setFilteredOutCounts(result.hiddenMatchCount, result.collapsedDuplicateCount);
    setRankedIDs(result.rankedIDs, result.heldIDs);
    return true;
}

void SearchViewModel::clearRanking() {
    m_search.forgetShown();
    setFilteredOutCounts(0, 0);
    setRankedIDs({});
}

void SearchViewModel::setRankedIDs(QStringList ids, const QStringList& comparedWith) {
    // Lists on the same storage are equal, which settles an unchanged ranking without comparing
    // ids.
    if (ids.isSharedWith(m_rankedIDs)) return;
    // Found to differ from the ranking still held, the ids are not walked again here.
    const bool differs = !comparedWith.isEmpty() && comparedWith.isSharedWith(m_rankedIDs);
    // When the ids were not compared with the very list held now, for example because it was
    // replaced meanwhile, they are compared here, and an equal ranking sends no signal.
    if (!differs && ids == m_rankedIDs) return;
    // A ranking of many screenshots takes a while to free: the list it replaces goes on the pool.
    releaseOnPool(std::exchange(m_rankedIDs, std::move(ids)));
    Q_EMIT rankedIDsChanged();
}

void SearchViewModel::setFilteredOutCounts(qsizetype hidden, qsizetype duplicate) {
    // Each count is checked apart, so a change from 2 hidden and 1 duplicate to 3 and 1 signals
    // the hidden count only.
    if (m_hiddenAssetCount != hidden) {
        m_hiddenAssetCount = hidden;
        Q_EMIT hiddenAssetCountChanged();
    }
    if (m_duplicateAssetCount != duplicate) {
        m_duplicateAssetCount = duplicate;
        Q_EMIT duplicateAssetCountChanged();
    }
}

void SearchViewModel::removeAsset(const QString& assetID) { m_search.removeAsset(assetID); }

void SearchViewModel::handleAssetRenamed(const QString& oldAssetID, const library::ScreenshotSource& renamed) {
    m_search.renameAsset(oldAssetID, renamed);
    if (m_hiddenAssetIds.contains(oldAssetID)) {
        // Works on a copy because setHiddenAssetIds compares with the member: edited in place, the
        // two would be equal and no signal would follow.
        QSet<QString> ids = m_hiddenAssetIds;
        ids.remove(oldAssetID);
        setHiddenAssetIds(std::move(ids));
        // Carries the hidden state over to the new id; an asset that was not hidden needs neither
        // step.
        updateHiddenStatus(renamed.id(), true);
    }
}

} // namespace glimmerdeck::ui
