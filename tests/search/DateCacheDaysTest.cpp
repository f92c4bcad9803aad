#include "search/DateCacheDays.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <functional>
#include <vector>

using glimmerdeck::search::DateCacheDays;

namespace {

using Predicate = std::function<bool(DateCacheDays::DayStrings)>;

// The plain reading: every id whose list is non-empty and satisfies the predicate, in order.
QStringList naive(const QStringList& ids, const QHash<QString, QStringList>& cache, const Predicate& matches) {
    QStringList found;
    for (const QString& id : ids) {
        const auto list = cache.constFind(id);
        if (list == cache.cend() || list->isEmpty()) continue;
        const std::vector<QStringView> strings(list->cbegin(), list->cend());
        if (matches(strings)) found.append(id);
    }
    return found;
}

bool holds(DateCacheDays::DayStrings strings, const char* wanted) {
    return std::find(strings.begin(), strings.end(), QString::fromUtf8(wanted)) != strings.end();
}

} // namespace

// Days shared by many assets, lists of their own with equal strings, empty lists, ids the cache
// lacks and repeated ids: the grouping gives what a plain pass gives, asking once per distinct list.
TEST(DateCacheDaysTest, MatchesAPlainPassAndAsksOncePerList) {
    const QStringList fifth{"march 5, 2024", "3/5", "2024-03-05", "march"};
    const QStringList sixth{"march 6, 2024", "3/6", "2024-03-06", "march"};
    const QStringList april{"april 1, 2024", "4/1", "2024-04-01", "april"};
    QHash<QString, QStringList> cache;
    QStringList ids;
    for (int i = 0; i < 3000; ++i) {
        const QString id = QStringLiteral("/shots/%1.png").arg((i * 7919) % 3000);
        ids.append(id);
        if (i % 13 == 0) continue; // not in the cache
        if (i % 29 == 0) cache.insert(id, {});
        else if (i % 11 == 0) cache.insert(id, QStringList(fifth.cbegin(), fifth.cend())); // a list of its own
        else cache.insert(id, i % 3 == 0 ? fifth : i % 3 == 1 ? sixth : april);
    }
    ids.append(ids.mid(100, 50)); // repeats
    // The same ids with texts of their own, not shared with the cache's keys.
    QStringList copied;
    for (const QString& id : std::as_const(ids)) copied.append(QString(id.constData(), id.size()));
    const DateCacheDays days(cache);

    // The distinct non-empty lists: fifth, sixth, april and each list of its own.
    QSet<const QString*> lists;
    for (const QStringList& list : std::as_const(cache))
        if (!list.isEmpty()) lists.insert(list.constData());

    const struct {
        const char* name;
        Predicate matches;
    } cases[] = {
        {"one day", [](DateCacheDays::DayStrings s) { return holds(s, "2024-03-05"); }},
        {"a month", [](DateCacheDays::DayStrings s) { return holds(s, "march"); }},
        {"every day", [](DateCacheDays::DayStrings) { return true; }},
        {"no day", [](DateCacheDays::DayStrings) { return false; }},
    };
    for (const auto& c : cases) {
        qsizetype questions = 0;
        const auto counting = [&](DateCacheDays::DayStrings strings) {
            ++questions;
            return c.matches(strings);
        };
        EXPECT_EQ(days.idsMatching(ids, counting), naive(ids, cache, c.matches)) << c.name;
        EXPECT_EQ(questions, lists.size()) << c.name;
        EXPECT_EQ(days.idsMatching(copied, c.matches), naive(ids, cache, c.matches)) << c.name;
    }
    EXPECT_TRUE(days.idsMatching({}, [](DateCacheDays::DayStrings) { return true; }).isEmpty());
}

// The grouping is reused while the caller's cache is unchanged, and made again once it changed.
TEST(DateCacheDaysTest, ReusedOnlyForTheSameCache) {
    const QStringList day{"2024-03-05", "march"};
    QHash<QString, QStringList> cache{{QStringLiteral("a"), day}, {QStringLiteral("b"), day}};
    const QStringList ids{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const auto all = [](DateCacheDays::DayStrings) { return true; };

    const auto first = DateCacheDays::of(cache);
    const QHash<QString, QStringList> copy = cache;
    EXPECT_EQ(DateCacheDays::of(copy), first);
    EXPECT_EQ(first->idsMatching(ids, all), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    cache.insert(QStringLiteral("c"), day);
    cache.remove(QStringLiteral("a"));
    const auto second = DateCacheDays::of(cache);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->isFor(cache));
    EXPECT_EQ(second->idsMatching(ids, all), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    // The earlier grouping still answers for the cache it was made from.
    EXPECT_EQ(first->idsMatching(ids, all), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}
