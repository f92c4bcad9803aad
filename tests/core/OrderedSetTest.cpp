/*
 * Checks a container that keeps items in insertion order, finds them by a unique id, and can be
 * copied so that each copy changes on its own. The tests compare the ids in iteration order with
 * an expected list; several then ask indexOf for each id, since removals, takes from the front and
 * insertions shift the positions it has to report. One test runs seeded random operations beside a
 * plain vector that serves as the model. The last two change copies, first on one thread and then
 * on several.
 */
#include "core/OrderedSet.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <thread>
#include <vector>

using namespace glimmerdeck;

namespace {
// The rank plays no part in identity. It shows which of two items with the same id is stored, and
// it gives sort a key on which items can tie.
struct Item {
    QString id;
    int rank;
    bool operator==(const Item&) const = default;
};
// Two items with the same id are duplicates for the set even when their ranks differ.
struct ItemId {
    QString operator()(const Item& item) const { return item.id; }
};
using Set = OrderedSet<Item, ItemId>;

QStringList ids(const Set& set) {
    QStringList out;
    for (const auto& item : set) out << item.id;
    return out;
}
// Without SkipEmptyParts an empty text would give a list with one empty id, not an empty list.
QStringList split(const char* s) { return QString::fromLatin1(s).split(QLatin1Char(','), Qt::SkipEmptyParts); }
} // namespace

TEST(OrderedSet, KeepsInsertionOrderAndUniqueIds) {
    struct Case {
        const char* name;
        std::function<void(Set&)> act;
        const char* expected;
    };
    // Each case starts from a, b, x with the ranks 3, 1, 2, which the loop below appends before it
    // calls act.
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
             // The take moves b from position 1 to 0, and this insertion moves it back to 1, so
             // positions must be right after shifts in both directions.
             s.insert({QStringLiteral("f"), 0}, 0);
         }, "f,b,x"},
        {"take, then append and remove", [](Set& s) {
             s.takeFirst(1);
             s.append({QStringLiteral("c"), 0});
             s.remove(QStringLiteral("x"));
         }, "b,c"},
        {"remove leading ids", [](Set& s) { EXPECT_EQ(s.removeIds(QStringList{"b", "a"}), 2u); }, "x"},
        {"remove ids in the middle and missing ones", [](Set& s) {
             // The unknown id q is passed over and not counted, so the result is 1.
             EXPECT_EQ(s.removeIds(QStringList{"b", "q"}), 1u);
         }, "a,x"},
        {"remove ids, then sort", [](Set& s) {
             s.removeIds(QStringList{"a"});
             // With a gone, b of rank 1 stays ahead of x of rank 2; their positions are now 0 and
             // 1, no longer 1 and 2.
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

// Insertions anywhere, between removals and takes from the front, keep the index on every element's
// position, and a copy made before them unchanged.
TEST(OrderedSet, InsertionsOverASeededSequenceKeepTheIndexOnEveryPosition) {
    for (const unsigned seed : {20261228u, 5u, 77u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Taking the remainder keeps the sequence the same with every standard library, since
        // mt19937 is fully specified while the distributions are not. The bound must not be 0.
        const auto below = [&random](std::size_t bound) { return std::size_t(random() % bound); };
        Set set;
        std::vector<QString> expected;
        int made = 0;
        for (int step = 0; step < 400; ++step) {
            // This copy lives through the change below. Its ids are also saved as plain strings,
            // so a change that reached the copy shows up at the end of the step.
            const Set before = set;
            const QStringList beforeIds = ids(set);
            const std::size_t choice = below(10);
            // On average a step adds 0.6 items and takes away at most 0.2 + 0.1 * 2 = 0.4, so the
            // set tends to grow. An empty model forces an insertion, because removing and the
            // duplicate attempt both pick an existing id and would call below(0).
            if (choice < 6 || expected.empty()) {
                // The number only counts up, so an id never returns after its removal and the
                // insertion has to succeed.
                const QString id = QString::number(made++);
                // With 3 items this gives 0 to 4. Position 4 lies past the end and must act like
                // 3, which std::min reproduces for the vector.
                const std::size_t at = below(expected.size() + 2); // past the end as well
                ASSERT_TRUE(set.insert({id, step}, at));
                expected.insert(expected.begin() + std::ptrdiff_t(std::min(at, expected.size())), id);
            } else if (choice < 8) {
                const QString id = expected[below(expected.size())];
                ASSERT_TRUE(set.remove(id));
                std::erase(expected, id);
            } else if (choice == 8) {
                const std::size_t count = 1 + below(3);
                set.takeFirst(count);
                // A take may ask for more than there is, for example 3 of 2. The set then gives
                // what it has, while the vector needs the smaller number because erasing past its
                // end is undefined.
                expected.erase(expected.begin(), expected.begin() + std::ptrdiff_t(std::min(count, expected.size())));
            } else {
                // A known id must be refused, not moved to the front or given the rank -1; the
                // comparison below would show a move.
                ASSERT_FALSE(set.insert({expected[below(expected.size())], -1}, 0));
            }
            ASSERT_EQ(ids(set), QStringList(expected.begin(), expected.end()));
            for (std::size_t i = 0; i < set.size(); ++i) ASSERT_EQ(set.indexOf(set[i].id), i);
            ASSERT_EQ(ids(before), beforeIds);
        }
    }
}

TEST(OrderedSet, ReplacesInPlace) {
    Set set;
    set.append({QStringLiteral("a"), 1});
    set.append({QStringLiteral("b"), 2});
    // True means an item was replaced, false that it was appended. The replaced item keeps
    // position 0 and only its rank becomes 10.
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
    // Items of equal rank keep their insertion order: e has 0, then b and d have 1, then a and c
    // have 2.
    EXPECT_EQ(ids(set), split("e,b,d,a,c"));
    EXPECT_EQ(set.indexOf(QStringLiteral("c")), 4u);
    EXPECT_TRUE(set.contains(QStringLiteral("d")));
}

// Copies share their elements until one changes: every change to a copy leaves the other as it was,
// whichever of the two is changed, and a copy made on one thread can be read and changed on another.
TEST(OrderedSet, ACopyChangesAloneWhicheverSideChanges) {
    using Change = std::function<void(Set&)>;
    const struct {
        const char* name;
        Change change;
        const char* changed;
    } cases[]{
        {"append", [](Set& s) { s.append({QStringLiteral("d"), 4}); }, "a,b,c,d"},
        {"insert", [](Set& s) { s.insert({QStringLiteral("d"), 4}, 0); }, "d,a,b,c"},
        {"update", [](Set& s) { s.updateOrAppend({QStringLiteral("b"), 9}); }, "a,b,c"},
        {"remove", [](Set& s) { s.remove(QStringLiteral("b")); }, "a,c"},
        {"remove the first", [](Set& s) { s.remove(QStringLiteral("a")); }, "b,c"},
        {"remove ids", [](Set& s) { s.removeIds(QStringList{QStringLiteral("a"), QStringLiteral("c")}); }, "b"},
        {"take first", [](Set& s) { s.takeFirst(2); }, "c"},
        {"retain", [](Set& s) { s.retain([](const Item& item) { return item.rank != 2; }); }, "a,c"},
        {"sort", [](Set& s) { s.sort([](const Item& x, const Item& y) { return x.rank > y.rank; }); }, "c,b,a"},
        {"clear", [](Set& s) { s.clear(); }, ""},
        {"reserve", [](Set& s) { s.reserve(100); }, "a,b,c"},
    };
    for (const auto& entry : cases) {
        // Either side may be the first to change after the copy, so both directions are run.
        for (const bool changeTheCopy : {true, false}) {
            SCOPED_TRACE(std::string(entry.name) + (changeTheCopy ? " on the copy" : " on the original"));
            Set original;
            for (const auto& [id, rank] : {std::pair{"a", 1}, {"b", 2}, {"c", 3}}) original.append({QString::fromLatin1(id), rank});
            Set copy = original;
            entry.change(changeTheCopy ? copy : original);
            const Set& changed = changeTheCopy ? copy : original;
            const Set& kept = changeTheCopy ? original : copy;
            EXPECT_EQ(ids(changed), split(entry.changed));
            EXPECT_EQ(ids(kept), split("a,b,c"));
            // After the update case both sides have the same ids, so only the rank tells them
            // apart: 9 on the changed side, still 2 here.
            EXPECT_EQ(kept.find(QStringLiteral("b"))->rank, 2);
            EXPECT_EQ(kept.indexOf(QStringLiteral("c")), 2u);
            for (const QString& id : ids(changed)) EXPECT_EQ(ids(changed).indexOf(id), qsizetype(*changed.indexOf(id)));
        }
    }
}

TEST(OrderedSet, CopiesOnOtherThreadsChangeIndependently) {
    Set shared;
    for (int i = 0; i < 1000; ++i) shared.append({QString::number(i), i});
    std::vector<std::thread> threads;
    std::vector<std::size_t> sizes(8);
    for (std::size_t t = 0; t < sizes.size(); ++t) {
        // The copy is made by the capture on this thread, before the worker starts, so the workers
        // do not touch the captured original. Each one writes its own element of sizes, which does
        // not grow meanwhile, so no lock is needed.
        threads.emplace_back([copy = shared, &sizes, t]() mutable {
            // Removes the even ids from 0 to 998, which is half of the 1000.
            for (int i = 0; i < 500; ++i) copy.remove(QString::number(i * 2));
            sizes[t] = copy.size();
        });
    }
    // The sizes may be read only after the joins, which also make the workers' writes visible
    // here.
    for (auto& thread : threads) thread.join();
    for (const std::size_t size : sizes) EXPECT_EQ(size, 500u);
    EXPECT_EQ(shared.size(), 1000u);
}
