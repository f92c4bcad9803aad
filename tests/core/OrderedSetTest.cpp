#include "core/OrderedSet.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

using namespace glimmerdeck;

namespace {
struct Item {
    QString id;
    int rank;
    bool operator==(const Item&) const = default;
};
struct ItemId {
    QString operator()(const Item& item) const { return item.id; }
};
using Set = OrderedSet<Item, ItemId>;

QStringList ids(const Set& set) {
    QStringList out;
    for (const auto& item : set) out << item.id;
    return out;
}
QStringList split(const char* s) { return QString::fromLatin1(s).split(QLatin1Char(','), Qt::SkipEmptyParts); }
} // namespace

TEST(OrderedSet, KeepsInsertionOrderAndUniqueIds) {
    struct Case {
        const char* name;
        std::function<void(Set&)> act;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"append keeps order", [](Set& s) { s.append({QStringLiteral("c"), 0}); }, "a,b,x,c"},
        {"duplicate append ignored", [](Set& s) { EXPECT_FALSE(s.append({QStringLiteral("a"), 9})); }, "a,b,x"},
        {"insert in the middle", [](Set& s) { s.insert({QStringLiteral("m"), 0}, 1); }, "a,m,b,x"},
        {"insert past the end clamps", [](Set& s) { s.insert({QStringLiteral("z"), 0}, 99); }, "a,b,x,z"},
        {"remove re-indexes", [](Set& s) { EXPECT_TRUE(s.remove(QStringLiteral("a"))); }, "b,x"},
        {"remove missing", [](Set& s) { EXPECT_FALSE(s.remove(QStringLiteral("q"))); }, "a,b,x"},
        {"retain", [](Set& s) { s.retain([](const Item& i) { return i.id != QStringLiteral("b"); }); }, "a,x"},
        {"take the first two", [](Set& s) { EXPECT_EQ(ids(s.takeFirst(2)), split("a,b")); }, "x"},
        {"take more than there are", [](Set& s) { EXPECT_EQ(s.takeFirst(9).size(), 3u); }, ""},
        {"take, then insert at the front", [](Set& s) {
             s.takeFirst(1);
             s.insert({QStringLiteral("f"), 0}, 0);
         }, "f,b,x"},
        {"take, then append and remove", [](Set& s) {
             s.takeFirst(1);
             s.append({QStringLiteral("c"), 0});
             s.remove(QStringLiteral("x"));
         }, "b,c"},
        {"remove leading ids", [](Set& s) { EXPECT_EQ(s.removeIds(QStringList{"b", "a"}), 2u); }, "x"},
        {"remove ids in the middle and missing ones", [](Set& s) {
             EXPECT_EQ(s.removeIds(QStringList{"b", "q"}), 1u);
         }, "a,x"},
        {"remove ids, then sort", [](Set& s) {
             s.removeIds(QStringList{"a"});
             s.sort([](const Item& l, const Item& r) { return l.rank < r.rank; });
         }, "b,x"},
    };
    for (const auto& c : cases) {
        Set set;
        set.append({QStringLiteral("a"), 3});
        set.append({QStringLiteral("b"), 1});
        set.append({QStringLiteral("x"), 2});
        c.act(set);
        EXPECT_EQ(ids(set), split(c.expected)) << c.name;
        // The index must agree with the order after every operation.
        for (std::size_t i = 0; i < set.size(); ++i) EXPECT_EQ(set.indexOf(set[i].id), i) << c.name;
    }
}

TEST(OrderedSet, ReplacesInPlace) {
    Set set;
    set.append({QStringLiteral("a"), 1});
    set.append({QStringLiteral("b"), 2});
    EXPECT_TRUE(set.updateOrAppend({QStringLiteral("a"), 10}));
    EXPECT_FALSE(set.updateOrAppend({QStringLiteral("c"), 3}));
    EXPECT_EQ(ids(set), split("a,b,c"));
    EXPECT_EQ(set.find(QStringLiteral("a"))->rank, 10);
    EXPECT_EQ(set.find(QStringLiteral("zz")), nullptr);
}

TEST(OrderedSet, SortIsStableAndReindexes) {
    Set set;
    for (auto [id, rank] : {std::pair{"a", 2}, {"b", 1}, {"c", 2}, {"d", 1}, {"e", 0}}) {
        set.append({QString::fromLatin1(id), rank});
    }
    set.sort([](const Item& l, const Item& r) { return l.rank < r.rank; });
    EXPECT_EQ(ids(set), split("e,b,d,a,c"));
    EXPECT_EQ(set.indexOf(QStringLiteral("c")), 4u);
    EXPECT_TRUE(set.contains(QStringLiteral("d")));
}
