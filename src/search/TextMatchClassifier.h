#pragma once

#include "search/TextMatchType.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace glimmerdeck::search {

// The one lexical classifier: a query compiled once, classified against any number of haystacks.
// A haystack is its normalised text and its token set; the token set is any type offering
//   bool containsQuery() const             — the set holds the whole normalised query
//   bool containsWordForm(size_t i) const  — the set holds a word form of term i
//   bool containsBeginningOrEnding(size_t i) const — some token finds term i by its beginning or
//                                            ending (Term::isFoundByBeginningOrEnding)
// so that a set of strings (TokenSetHaystack) and the token index's interned sets answer alike.
// Never gives fuzzy. Const and thread-safe once built.
class TextMatchClassifier {
public:
    // One token that must be found.
    struct Term {
        QString token;
        qsizetype characters = 0;
        // The token, the token followed by "s", and, for a token of 4 or more characters ending in
        // "s", the token without it: holding one of them finds the token as a word.
        QStringList wordForms;

        // Whether a haystack token (of `haystackCharacters` characters) finds this term when no word
        // form was held: a term of 4 or more characters by starting the haystack token; a term of 5
        // or more by ending one at least 3 characters longer, plural "s" allowed.
        bool isFoundByBeginningOrEnding(QStringView haystackToken, qsizetype haystackCharacters) const;
        // Terms of 3 characters or fewer are found only as words.
        bool canBeFoundByBeginningOrEnding() const { return characters >= 4; }
    };

    // `informativeTokens` are the tokens that must each be found; the query tokens when absent.
    TextMatchClassifier(QString normalizedQuery, const QStringList& queryTokens, bool requiresExactIdentifierMatch,
                        const std::optional<QStringList>& informativeTokens);

    const QString& normalizedQuery() const { return m_normalizedQuery; }
    const std::vector<Term>& terms() const { return m_terms; }

    // Whether a haystack's class depends on its text beyond the text being non-empty: a query of two
    // or more tokens is also looked for as a phrase.
    bool looksForPhrase() const { return m_queryTokenCount >= 2; }

    template <typename HaystackTokens>
    TextMatchType classify(QStringView haystackText, const HaystackTokens& haystackTokens) const {
        if (haystackText.isEmpty()) return TextMatchType::noMatch;
        return classifyNonEmpty(haystackTokens, [&] { return haystackText.contains(m_normalizedQuery); });
    }

    // The class of a haystack whose text is known to be non-empty, from its tokens alone: the same
    // as classify for a query that does not look for a phrase (the only queries it may be used for).
    template <typename HaystackTokens> TextMatchType classifyTokens(const HaystackTokens& haystackTokens) const {
        return classifyNonEmpty(haystackTokens, [] { return false; });
    }

private:
    template <typename HaystackTokens, typename PhraseFound>
    TextMatchType classifyNonEmpty(const HaystackTokens& haystackTokens, PhraseFound&& phraseFound) const {
        if (m_normalizedQuery.isEmpty() || m_informativeTokensGivenEmpty) return TextMatchType::noMatch;
        if (haystackTokens.containsQuery()) return TextMatchType::exact;
        if (looksForPhrase() && phraseFound()) return TextMatchType::exact;
        if (m_requiresExactIdentifierMatch || m_terms.empty()) return TextMatchType::noMatch;
        TextMatchType result = TextMatchType::partial;
        for (std::size_t i = 0; i < m_terms.size(); ++i) {
            if (haystackTokens.containsWordForm(i)) continue;
            if (!m_terms[i].canBeFoundByBeginningOrEnding() || !haystackTokens.containsBeginningOrEnding(i))
                return TextMatchType::noMatch;
            result = TextMatchType::prefix;
        }
        return result;
    }

    QString m_normalizedQuery;
    qsizetype m_queryTokenCount;
    bool m_requiresExactIdentifierMatch;
    bool m_informativeTokensGivenEmpty;
    std::vector<Term> m_terms;
};

// A haystack token set held as strings.
class TokenSetHaystack {
public:
    TokenSetHaystack(const QSet<QString>& tokens, const TextMatchClassifier& classifier)
        : m_tokens(tokens), m_classifier(classifier) {}

    bool containsQuery() const { return m_tokens.contains(m_classifier.normalizedQuery()); }
    bool containsWordForm(std::size_t term) const;
    bool containsBeginningOrEnding(std::size_t term) const;

private:
    const QSet<QString>& m_tokens;
    const TextMatchClassifier& m_classifier;
};

// classifyTextMatch of a haystack text and its token set: compiles the query and classifies once.
TextMatchType classifyTextMatch(QStringView haystackText, const QSet<QString>& haystackTokens,
                                const QString& normalizedQuery, const QStringList& queryTokens,
                                bool requiresExactIdentifierMatch,
                                const std::optional<QStringList>& informativeTokens = std::nullopt);

} // namespace glimmerdeck::search
