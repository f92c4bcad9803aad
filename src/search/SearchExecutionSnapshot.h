#pragma once

#include "library/ScreenshotSourceSet.h"
#include "search/SearchQueryClassificationSnapshot.h"
#include "search/TextMatchMap.h"

#include <QHash>
#include <QString>

namespace glimmerdeck::search {

// One publication of a search execution, as the search view state applies it. A new snapshot replaces
// everything (all three flags set) and is a fast-stage publication.
struct SearchExecutionSnapshot {
    enum class PublicationStage { fast, semantic, complete };

    TextMatchMap textSearchResults;
    QHash<QString, bool> descriptionSearchResults;
    library::ScreenshotSourceSet semanticResults;
    library::ScreenshotSourceSet visualResults;
    QString textSearchResultsQuery;
    QString descriptionResultsQuery;
    QString semanticResultsQuery;
    QString visualResultsQuery;
    bool shouldReplaceSemanticResults = true;
    bool shouldReplaceVisualResults = true;
    SearchQueryClassificationSnapshot queryClassification;
    bool shouldReplaceQueryClassification = true;
    PublicationStage publicationStage = PublicationStage::fast;
};

} // namespace glimmerdeck::search
