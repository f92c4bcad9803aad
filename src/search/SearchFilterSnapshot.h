#pragma once

#include "search/SearchQueryClassificationSnapshot.h"
#include "search/TextMatchType.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace glimmerdeck::search {

// The complete input of one filter-and-ranking pass over the visible assets. A stage's results count
// only while their query tag equals searchText exactly.
struct SearchFilterSnapshot {
    QString searchText;
    QSet<QString> hiddenAssetIds;
    bool showHiddenResults = false;
    bool showDuplicateResults = false;
    QHash<QString, QStringList> dateCache;
    QHash<QString, TextMatchType> textSearchResults;
    QHash<QString, bool> descriptionSearchResults;
    QStringList semanticResultIDs;
    QStringList visualResultIDs;
    QString textSearchResultsQuery;
    QString descriptionResultsQuery;
    QString semanticResultsQuery;
    QString visualResultsQuery;
    QSet<QString> assetRegistryIDs;
    SearchQueryClassificationSnapshot queryClassification;

    friend bool operator==(const SearchFilterSnapshot&, const SearchFilterSnapshot&) = default;
};

} // namespace glimmerdeck::search
