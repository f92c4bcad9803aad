#include "ui/search/SearchViewModel.h"

#include "library/AppNotifications.h"
#include "search/SearchEngine.h"

#include <utility>

namespace glimmerdeck::ui {

namespace {

// The map without `assetID`, in its order; the entries keep their hashes, so nothing is hashed again.
search::TextMatchMap withoutAsset(const search::TextMatchMap& map, const QString& assetID) {
    search::TextMatchMap kept;
    kept.reserve(map.size());
    for (const search::TextMatchMap::Entry& entry : map)
        if (entry.assetID != assetID) kept.insert(entry);
    return kept;
}

QStringList idsInOrder(const library::ScreenshotSourceSet& assets) {
    QStringList ids;
    ids.reserve(qsizetype(assets.size()));
    for (const library::ScreenshotSource& asset : assets) ids.append(asset.id());
    return ids;
}

void removeByID(library::ScreenshotSourceSet& assets, const QString& assetID) {
    assets.retain([&assetID](const library::ScreenshotSource& asset) { return asset.id() != assetID; });
}

// The renamed asset takes the old one's place; when it is already in the set, the old one only goes.
void replaceByID(library::ScreenshotSourceSet& assets, const QString& oldAssetID,
                 const library::ScreenshotSource& renamed) {
    for (std::size_t position = 0; position < assets.size(); ++position) {
        if (assets[position].id() != oldAssetID) continue;
        const library::ScreenshotSource old = assets[position];
        assets.remove(old);
        if (!assets.contains(renamed)) assets.insert(renamed, position);
        return;
    }
}

} // namespace

SearchViewModel::SearchViewModel(search::SearchEngine& engine, Dependencies dependencies,
                                 NotificationCenter& notifications, QObject* parent)
    : QObject(parent), m_searchEngine(engine), m_dependencies(std::move(dependencies)) {
    m_duplicateSignatureObserver = notifications.addObserver(
        library::AppNotification::searchDuplicateSignatureCacheDidChange, nullptr, this, [this](const Notification&) {
            ++m_duplicateSignatureVersion;
            Q_EMIT duplicateSignatureVersionChanged();
        });
    m_searchIndexImprovementObserver =
        notifications.addObserver(library::AppNotification::searchIndexDidImprove, nullptr, this,
                                  [this](const Notification&) { scheduleRefresh(); });
}

SearchViewModel::~SearchViewModel() {
    m_duplicateSignatureObserver.reset();
    m_searchIndexImprovementObserver.reset();
    if (m_hiddenAssetIdsLoadTask) m_hiddenAssetIdsLoadTask->cancel();
    m_requestCoordinator.reset();
}

void SearchViewModel::setSearchText(const QString& text) {
    if (m_searchText == text) return;
    m_searchText = text;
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

void SearchViewModel::setResultQuery(QString& field, const QString& value, void (SearchViewModel::*changed)()) {
    if (field == value) return;
    field = value;
    Q_EMIT(this->*changed)();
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

bool SearchViewModel::isAwaitingResults() const {
    const QString text = m_searchText.trimmed();
    if (text.isEmpty()) return false;
    if (isSearchSpinnerVisible()) return true;
    return text != m_presentedQuery.trimmed();
}

bool SearchViewModel::hasActiveSubmittedSearch() const {
    if (isCorpusPending() && !m_searchText.trimmed().isEmpty()) return true;
    if (m_requestCoordinator.state.input == SearchRequestCoordinator::InputFlow::liveTyping &&
        !m_presentedQuery.trimmed().isEmpty())
        return false;
    return isAwaitingResults();
}

bool SearchViewModel::hasUnsubmittedDraft() const { return m_draftSearchText.trimmed() != m_searchText.trimmed(); }

void SearchViewModel::applySnapshot(const search::SearchExecutionSnapshot& snapshot) {
    m_textSearchResults = snapshot.textSearchResults;
    m_descriptionSearchResults = snapshot.descriptionSearchResults;
    setResultQuery(m_textSearchResultsQuery, snapshot.textSearchResultsQuery,
                   &SearchViewModel::textSearchResultsQueryChanged);
    setResultQuery(m_descriptionResultsQuery, snapshot.descriptionResultsQuery,
                   &SearchViewModel::descriptionResultsQueryChanged);
    if (snapshot.shouldReplaceSemanticResults) {
        m_semanticResults = snapshot.semanticResults;
        setResultQuery(m_semanticResultsQuery, snapshot.semanticResultsQuery,
                       &SearchViewModel::semanticResultsQueryChanged);
    }
    if (snapshot.shouldReplaceVisualResults) {
        m_visualResults = snapshot.visualResults;
        setResultQuery(m_visualResultsQuery, snapshot.visualResultsQuery, &SearchViewModel::visualResultsQueryChanged);
    }
    if (snapshot.shouldReplaceQueryClassification) m_queryClassification = snapshot.queryClassification;
}

search::SearchFilterSnapshot SearchViewModel::makeFilterSnapshot() const {
    search::SearchCorpusIndex& corpus = m_searchEngine.corpusIndex();
    search::SearchFilterSnapshot snapshot;
    snapshot.searchText = m_searchText;
    snapshot.hiddenAssetIds = m_hiddenAssetIds;
    snapshot.showHiddenResults = m_showHiddenResults;
    snapshot.showDuplicateResults = m_showDuplicateResults;
    snapshot.dateCache = corpus.dateCache();
    snapshot.textSearchResults = m_textSearchResults;
    snapshot.descriptionSearchResults = m_descriptionSearchResults;
    snapshot.semanticResultIDs = idsInOrder(m_semanticResults);
    snapshot.visualResultIDs = idsInOrder(m_visualResults);
    snapshot.textSearchResultsQuery = m_textSearchResultsQuery;
    snapshot.descriptionResultsQuery = m_descriptionResultsQuery;
    snapshot.semanticResultsQuery = m_semanticResultsQuery;
    snapshot.visualResultsQuery = m_visualResultsQuery;
    // Computed from the registry only when the engine holds no cached set, and kept there.
    snapshot.assetRegistryIDs = corpus.currentRegistryIDs();
    snapshot.queryClassification = m_queryClassification;
    return snapshot;
}

bool SearchViewModel::isUnfilteredBrowse() const {
    return m_searchText.trimmed().isEmpty() && m_hiddenAssetIds.isEmpty() && !m_showHiddenResults;
}

void SearchViewModel::setFilteredOutCounts(qsizetype hidden, qsizetype duplicate) {
    if (m_hiddenAssetCount != hidden) {
        m_hiddenAssetCount = hidden;
        Q_EMIT hiddenAssetCountChanged();
    }
    if (m_duplicateAssetCount != duplicate) {
        m_duplicateAssetCount = duplicate;
        Q_EMIT duplicateAssetCountChanged();
    }
}

void SearchViewModel::removeAsset(const QString& assetID) {
    if (m_textSearchResults.contains(assetID)) m_textSearchResults = withoutAsset(m_textSearchResults, assetID);
    m_descriptionSearchResults.remove(assetID);
    removeByID(m_semanticResults, assetID);
    removeByID(m_visualResults, assetID);
    m_searchEngine.removeAssetFromIndex(assetID);
}

void SearchViewModel::handleAssetRenamed(const QString& oldAssetID, const library::ScreenshotSource& renamed) {
    const QString newAssetID = renamed.id();
    if (m_textSearchResults.contains(oldAssetID)) {
        const search::TextMatchType match = m_textSearchResults.value(oldAssetID);
        m_textSearchResults = withoutAsset(m_textSearchResults, oldAssetID);
        m_textSearchResults.insert(newAssetID, match);
    }
    if (const auto it = m_descriptionSearchResults.constFind(oldAssetID); it != m_descriptionSearchResults.cend()) {
        const bool matched = *it;
        m_descriptionSearchResults.erase(it);
        m_descriptionSearchResults.insert(newAssetID, matched);
    }
    replaceByID(m_semanticResults, oldAssetID, renamed);
    replaceByID(m_visualResults, oldAssetID, renamed);
    if (m_hiddenAssetIds.contains(oldAssetID)) {
        QSet<QString> ids = m_hiddenAssetIds;
        ids.remove(oldAssetID);
        setHiddenAssetIds(std::move(ids));
        updateHiddenStatus(newAssetID, true);
    }
    m_searchEngine.removeAssetFromIndex(oldAssetID);
}

} // namespace glimmerdeck::ui
