/*
 * Checks the shared stop-word set for its size, its lower case and whether a few sample words
 * belong to it.
 */
#include "search/SearchStopWords.h"

#include <gtest/gtest.h>

using namespace glimmerdeck::search;

namespace {

TEST(SearchStopWords, SixtyOneLowerCaseWordsBuiltOnce) {
    const QSet<QString>& words = searchStopWords();
    EXPECT_EQ(words.size(), 61);
    // Equal addresses show that both calls refer to one set instead of building a new one.
    EXPECT_EQ(&words, &searchStopWords());
    for (const QString& word : words) EXPECT_EQ(word, word.toLower()) << word.toStdString();

    struct Case {
        const char* word;
        bool stop;
    };
    const Case cases[] = {
        {"the", true}, {"people", true}, {"much", true}, {"would", true}, {"now", true},
        {"The", false}, {"a", false}, {"to", false}, {"invoice", false}, {"screenshot", false},
    };
    for (const Case& c : cases) EXPECT_EQ(words.contains(QString::fromLatin1(c.word)), c.stop) << c.word;
}

} // namespace
