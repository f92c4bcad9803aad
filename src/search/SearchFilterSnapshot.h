#pragma once

#include "core/CancellationToken.h"
#include "platform/dates/CalendarLocale.h"
#include "platform/dates/DateDetector.h"
#include "search/SearchDateQueryResolver.h"
#include "search/SearchFilterAssetInput.h"
#include "search/SearchQueryClassificationSnapshot.h"
#include "search/TextMatchMap.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace glimmerdeck::search {

// The complete input of one filter-and-ranking pass over the visible assets. A stage's results count
// only while their query tag equals searchText exactly.
struct SearchFilterSnapshot {
    QString searchText;
    QSet<QString> hiddenAssetIds;
    bool showHiddenResults = false;
    bool showDuplicateResults = false;
    QHash<QString, QStringList> dateCache;
    TextMatchMap textSearchResults;
    QHash<QString, bool> descriptionSearchResults;
    QStringList semanticResultIDs;
    QStringList visualResultIDs;
    QString textSearchResultsQuery;
    QString descriptionResultsQuery;
    QString semanticResultsQuery;
    QString visualResultsQuery;
    QSet<QString> assetRegistryIDs;
    SearchQueryClassificationSnapshot queryClassification;

    struct VisibleAssetIDs {
        QStringList ids;         // input order
        qsizetype hiddenCount = 0; // inputs whose id is hidden

        friend bool operator==(const VisibleAssetIDs&, const VisibleAssetIDs&) = default;
    };

    struct FilterOutcome {
        QStringList orderedAssetIDs;
        qsizetype hiddenMatchCount = 0;
        qsizetype collapsedDuplicateCount = 0; // counted even when duplicates are shown
        bool isAwaitingResults = false;        // stage results for this query are still missing

        friend bool operator==(const FilterOutcome&, const FilterOutcome&) = default;
    };

    // The inputs to show, with hidden ones left out unless showHiddenResults is set.
    VisibleAssetIDs visibleAssetIDs(const QList<SearchFilterAssetInput>& inputs) const;

    // How many hidden inputs match the pass: those in the date query's days (and, for a digits-only
    // query, with a current lexical match), else those with any current stage result, every semantic
    // and visual hit counting. `countWhenShown` when hidden results are shown. A cancelled token
    // stops the count where it is.
    qsizetype hiddenMatchCount(const QList<SearchFilterAssetInput>& inputs, qsizetype countWhenShown,
                               const std::optional<SearchDateQueryResolver::Resolution>& dateQuery,
                               const CancellationToken& token = {}) const;

    // What the grid shows for searchText: every visible input for a blank query; the visible inputs
    // in the query's days for a date query (a digits-only one followed by its lexical matches);
    // otherwise the visible inputs with evidence, fused and ranked by tier, score and display order.
    // Duplicates of an earlier result are folded unless showDuplicateResults is set. A cancelled
    // token gives the unranked visible list, for the caller to discard. Pure over its arguments.
    FilterOutcome filterAndRank(const QList<SearchFilterAssetInput>& inputs, const CancellationToken& token = {},
                                const platform::CalendarLocale& calendar = platform::CalendarLocale::current(),
                                const platform::DateDetector& detector = platform::DateDetector::shared()) const;

    friend bool operator==(const SearchFilterSnapshot&, const SearchFilterSnapshot&) = default;
};

} // namespace glimmerdeck::search
