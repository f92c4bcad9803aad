/*
 * Compiles the query once, then splits each candidate's text into a token set and lets the
 * classifier judge text and tokens together. Nothing is kept between calls.
 */
#include "search/DescriptionMatching.h"

#include "search/SearchLexicalQueryContext.h"
#include "search/SearchTokenizer.h"
#include "search/TextMatchClassifier.h"

#include <QSet>

namespace glimmerdeck::search {

QHash<QString, bool> matchDescriptions(const QHash<QString, QString>& texts, const QString& query,
                                       const QStringList& candidateIDs, const CancellationToken& cancellation) {
    const SearchLexicalQueryContext context = makeLexicalQueryContext(query);
    const TextMatchClassifier classifier(context.normalizedQuery, context.queryTokens,
                                         context.requiresExactIdentifierMatch, std::nullopt);
    QHash<QString, bool> matches;
    for (const QString& id : candidateIDs) {
        if (cancellation.isCancelled()) break;
        const auto text = texts.constFind(id);
        if (text == texts.cend() || text->isEmpty()) continue;
        // A set, since only the presence of a token counts; the views are copied into strings that
        // it owns.
        QSet<QString> tokens;
        forEachSearchToken(*text, [&](QStringView token) { tokens.insert(token.toString()); });
        // Candidates that fail get no entry, so the map never holds false.
        if (classifier.classify(*text, TokenSetHaystack(tokens, classifier)) != TextMatchType::noMatch)
            matches.insert(id, true);
    }
    return matches;
}

} // namespace glimmerdeck::search
