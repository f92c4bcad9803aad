#pragma once

#include <QString>
#include <QStringList>

namespace glimmerdeck::search {

// One query term prepared for a lexical scan.
struct SearchLexicalQueryContext {
    QString normalizedQuery;
    QStringList queryTokens;         // in order, duplicates kept
    bool requiresExactIdentifierMatch = false;
    QStringList informativeTokens;   // the tokens that must each be found
};

// Whether a normalised query holds an identifier-like span (an e-mail address, phone number, web
// address, account number or secret), which only an exact occurrence may match.
bool requiresExactIdentifierMatch(const QString& normalizedQuery);

// The context of one term: normalised, tokenised, identifier check; informative tokens = query tokens.
SearchLexicalQueryContext makeLexicalQueryContext(const QString& term);

} // namespace glimmerdeck::search
