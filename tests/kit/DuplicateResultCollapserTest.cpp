/*
 * Runs two tables of cases through the collapser and its inverse. Collapsing walks the items in
 * order: the first item with a given key becomes the representative and later ones are filed under
 * it, while items without a key stay as they are. Expanding goes the other way and widens a
 * selection to the items that share a key with it. The two treat an empty key differently, and
 * both tables pin that down.
 */
#include "kit/DuplicateResultCollapser.h"

#include <gtest/gtest.h>

using namespace glimmerdeck;
namespace C = DuplicateResultCollapser;

namespace {
using Keys = QHash<QString, QString>;
const QString A = QStringLiteral("A"), B = QStringLiteral("B"), Cc = QStringLiteral("C"), D = QStringLiteral("D"),
              E = QStringLiteral("E");
} // namespace

TEST(DuplicateResultCollapser, CollapseTable) {
    struct Case {
        const char* name;
        QStringList items;
        Keys keys;
        QStringList representatives;
        QHash<QString, QStringList> members;
    };
    // In "mixed", A and Cc share a key, so Cc is filed under A. D has an empty key, which here
    // counts as none, so D stays. "three of one key" shows that list order decides, not the name:
    // B comes first and represents A and Cc.
    const Case cases[] = {
        {"empty", {}, {}, {}, {}},
        {"no keys", {A, B, Cc}, {}, {A, B, Cc}, {}},
        {"mixed", {A, B, Cc, D}, {{A, QStringLiteral("k")}, {Cc, QStringLiteral("k")}, {D, QString()}}, {A, B, D},
         {{A, {Cc}}}},
        {"three of one key", {B, A, Cc}, {{A, QStringLiteral("k")}, {B, QStringLiteral("k")}, {Cc, QStringLiteral("k")}},
         {B}, {{B, {A, Cc}}}},
        {"two keys", {A, B, Cc, D, E},
         {{A, QStringLiteral("1")}, {B, QStringLiteral("2")}, {Cc, QStringLiteral("1")}, {D, QStringLiteral("2")}},
         {A, B, E}, {{A, {Cc}}, {B, {D}}}},
        {"item twice with key", {A, A}, {{A, QStringLiteral("k")}}, {A}, {{A, {A}}}},
        {"item twice without key", {A, A}, {}, {A, A}, {}},
    };
    for (const Case& c : cases) {
        const auto result = C::collapse(c.items, c.keys);
        EXPECT_EQ(result.representatives, c.representatives) << c.name;
        EXPECT_EQ(result.duplicateMembersByRepresentative, c.members) << c.name;
        // The count covers only the hidden members, not their representatives: "two keys" gives 1
        // + 1 = 2.
        qsizetype expectedCount = 0;
        for (const auto& m : c.members) expectedCount += m.size();
        EXPECT_EQ(C::duplicateCount(result.duplicateMembersByRepresentative), expectedCount) << c.name;
    }
}

TEST(DuplicateResultCollapser, ExpandTable) {
    const Keys keys = {{A, QStringLiteral("k")}, {Cc, QStringLiteral("k")}, {D, QString()}, {E, QString()}};
    struct Case {
        const char* name;
        QSet<QString> selection;
        QSet<QString> expected;
    };
    // B is missing from the keys and so selects just itself, whereas D and E both carry an empty
    // key and pull each other in.
    const Case cases[] = {
        {"nothing selected", {}, {}},
        {"only keyless items", {B}, {B}},
        {"A gains its group", {A}, {A, Cc}},
        {"member gains representative", {Cc, B}, {A, B, Cc}},
        {"empty key counts as a key", {D}, {D, E}},
    };
    for (const Case& c : cases) EXPECT_EQ(C::expand(c.selection, keys), c.expected) << c.name;
}
