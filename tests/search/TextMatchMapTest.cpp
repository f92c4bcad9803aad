#include "search/TextMatchMap.h"

#include <gtest/gtest.h>

#include <vector>

using namespace glimmerdeck::search;

namespace {

std::vector<std::pair<QString, TextMatchType>> contents(const TextMatchMap& map) {
    std::vector<std::pair<QString, TextMatchType>> held;
    for (const auto& entry : map) held.emplace_back(entry.assetID, entry.match);
    return held;
}

QString idOf(int i) { return QStringLiteral("/home/user/Pictures/Screenshots/Screenshot from 2026-%1.png").arg(i); }

} // namespace

TEST(TextMatchMapTest, HoldsEachIdOnceInTheOrderAdded) {
    TextMatchMap map;
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(map.begin(), map.end());
    EXPECT_EQ(map.value(QStringLiteral("/a.png")), TextMatchType::noMatch);
    EXPECT_EQ(map.value(QStringLiteral("/a.png"), TextMatchType::fuzzy), TextMatchType::fuzzy);

    map.insert(QStringLiteral("/b.png"), TextMatchType::prefix);
    map.insert(QStringLiteral("/a.png"), TextMatchType::exact);
    map.insert(QStringLiteral("/b.png"), TextMatchType::partial); // replaces, keeps its place
    map.insert(TextMatchMap::entry(QStringLiteral("/c.png"), TextMatchType::fuzzy));
    EXPECT_EQ(contents(map), (std::vector<std::pair<QString, TextMatchType>>{
                                 {QStringLiteral("/b.png"), TextMatchType::partial},
                                 {QStringLiteral("/a.png"), TextMatchType::exact},
                                 {QStringLiteral("/c.png"), TextMatchType::fuzzy}}));
    EXPECT_EQ(map.size(), 3);
    EXPECT_TRUE(map.contains(QStringLiteral("/c.png")));
    EXPECT_FALSE(map.contains(QStringLiteral("/c.pn")));
    EXPECT_FALSE(map.contains(QString()));
}

// Many long, alike ids through several growths of the table, half of them added as entries made
// ahead (the classifying threads' way), some twice: each is found with its last match, none else.
TEST(TextMatchMapTest, FindsEveryIdThroughGrowth) {
    TextMatchMap map;
    const int count = 20000;
    for (int i = 0; i < count; ++i) {
        const auto match = static_cast<TextMatchType>(1 + i % 4);
        if (i % 2) map.insert(TextMatchMap::entry(idOf(i), match));
        else map.insert(idOf(i), match);
    }
    for (int i = 0; i < count; i += 3) map.insert(idOf(i), TextMatchType::exact);
    ASSERT_EQ(map.size(), count);
    int position = 0;
    for (const auto& entry : map) ASSERT_EQ(entry.assetID, idOf(position++));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(map.value(idOf(i)), i % 3 == 0 ? TextMatchType::exact : static_cast<TextMatchType>(1 + i % 4)) << i;
    for (int i = count; i < 2 * count; ++i) ASSERT_FALSE(map.contains(idOf(i))) << i;

    // A reserved map finds the same.
    TextMatchMap reserved;
    reserved.reserve(count);
    for (const auto& entry : map) reserved.insert(entry);
    EXPECT_EQ(reserved, map);
}

TEST(TextMatchMapTest, CopiesStayApartOnceChanged) {
    const TextMatchMap original{{QStringLiteral("/a.png"), TextMatchType::exact}};
    TextMatchMap copy = original;
    copy.insert(QStringLiteral("/a.png"), TextMatchType::fuzzy);
    copy.insert(QStringLiteral("/b.png"), TextMatchType::prefix);
    EXPECT_EQ(original.size(), 1);
    EXPECT_EQ(original.value(QStringLiteral("/a.png")), TextMatchType::exact);
    EXPECT_EQ(copy.value(QStringLiteral("/a.png")), TextMatchType::fuzzy);
    EXPECT_EQ(copy.size(), 2);
}

TEST(TextMatchMapTest, EqualityIgnoresOrder) {
    const TextMatchMap ab{{QStringLiteral("/a.png"), TextMatchType::exact}, {QStringLiteral("/b.png"), TextMatchType::prefix}};
    struct Case { TextMatchMap other; bool equal; };
    const std::vector<Case> cases{
        {{{QStringLiteral("/b.png"), TextMatchType::prefix}, {QStringLiteral("/a.png"), TextMatchType::exact}}, true},
        {{{QStringLiteral("/a.png"), TextMatchType::exact}, {QStringLiteral("/b.png"), TextMatchType::fuzzy}}, false},
        {{{QStringLiteral("/a.png"), TextMatchType::exact}, {QStringLiteral("/c.png"), TextMatchType::prefix}}, false},
        {{{QStringLiteral("/a.png"), TextMatchType::exact}}, false},
        {{}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(ab == cases[i].other, cases[i].equal) << i;
        EXPECT_EQ(cases[i].other == ab, cases[i].equal) << i;
    }
    EXPECT_EQ(TextMatchMap(), TextMatchMap({}));
}
