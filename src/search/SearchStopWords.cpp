/*
 * Turns a fixed word list into a hash set and hands out a reference to it, so callers pay for a
 * look-up and not for a copy.
 */
#include "search/SearchStopWords.h"

namespace glimmerdeck::search {

const QSet<QString>& searchStopWords() {
    // Look-ups are case-sensitive: "the" is found, "The" is not, so lower-case a token first. The
    // set is const after its initialisation, so concurrent readers need no lock.
    static const QSet<QString> words = [] {
        const char* const list[] = {
            "the", "and", "for", "are", "but", "not", "you", "all", "can", "had", "her",
            "was", "one", "our", "out", "has", "have", "been", "would", "could", "there", "their",
            "what", "about", "which", "when", "where", "make", "like", "time", "just", "know", "take",
            "people", "into", "year", "your", "good", "some", "them", "than", "then", "now", "look",
            "only", "come", "over", "such", "with", "this", "that", "from", "they", "will", "each",
            "more", "other", "were", "very", "also", "much",
        };
        QSet<QString> set;
        for (const char* word : list) set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

} // namespace glimmerdeck::search
