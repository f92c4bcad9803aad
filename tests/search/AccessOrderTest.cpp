/*
 * Checks AccessOrder against a deliberately simple model, a QStringList that touchList and
 * removeIf keep in order by rescanning it. Seeded random batches go to both, and the whole order
 * is compared after each step, so a mismatch shows up at the step that caused it. A second test
 * covers moving.
 */
#include "search/AccessOrder.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using glimmerdeck::search::AccessOrder;

namespace {

// The order as a plain list keeps it: the touched ids leave their places and join the end in the
// order of their first occurrence; removed ids leave theirs.
void touchList(QStringList& order, const QStringList& ids) {
    // With the order [a, b, c] and the ids [c, a, c], appended becomes [c, a], the removal leaves
    // [b], and the result is [b, c, a]. An id that was not in the order is simply added.
    QSet<QString> touched;
    QStringList appended;
    for (const QString& id : ids) {
        if (touched.contains(id)) continue;
        touched.insert(id);
        appended.append(id);
    }
    order.removeIf([&](const QString& id) { return touched.contains(id); });
    order.append(appended);
}

QStringList randomIDs(QRandomGenerator& random, int pool, int count) {
    QStringList ids;
    for (int i = 0; i < count; ++i) ids.append(QStringLiteral("id%1").arg(random.bounded(pool)));
    return ids;
}

} // namespace

TEST(AccessOrderTest, TouchesAndRemovalsKeepTheOrderOfAPlainListOverASeededSequence) {
    struct Sequence {
        quint32 seed;
        int pool;
        int steps;
    };
    // The pool of 5 makes nearly every batch hit ids already held, while the pool of 300 also
    // brings in many new ones.
    for (const Sequence& sequence : {Sequence{1, 5, 200}, Sequence{7, 40, 400}, Sequence{2026, 300, 400}}) {
        SCOPED_TRACE(sequence.seed);
        QRandomGenerator random(sequence.seed);
        const QStringList initial = randomIDs(random, sequence.pool, sequence.pool / 2);
        AccessOrder order(initial);
        QStringList model;
        // The starting ids may repeat, and here the first occurrence keeps its place, whereas a
        // later touch moves an id to the end.
        for (const QString& id : initial)
            if (!model.contains(id)) model.append(id);
        ASSERT_EQ(order.toList(), model);

        for (int step = 0; step < sequence.steps; ++step) {
            // Batches of one to a dozen ids, repeats within a batch included.
            const QStringList ids = randomIDs(random, sequence.pool, 1 + int(random.bounded(12)));
            switch (random.bounded(3)) {
            case 0:
            case 1:
                order.touch(ids);
                touchList(model, ids);
                break;
            default: {
                const QSet<QString> gone(ids.cbegin(), ids.cend());
                order.remove(gone);
                model.removeIf([&](const QString& id) { return gone.contains(id); });
                break;
            }
            }
            ASSERT_EQ(order.toList(), model) << "step " << step;
            ASSERT_EQ(order.size(), model.size());
            for (const QString& id : ids) ASSERT_EQ(order.contains(id), model.contains(id));
        }
        order.clear();
        EXPECT_TRUE(order.isEmpty());
        EXPECT_TRUE(order.toList().isEmpty());
    }
}

// The repeated a is dropped at construction, giving [a, b, c]; touching a gives [b, c, a], and
// removing b leaves [c, a].
TEST(AccessOrderTest, AMovedOrderKeepsItsIdsAndTheirPlaces) {
    AccessOrder order(QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")});
    AccessOrder moved(std::move(order));
    moved.touch({QStringLiteral("a")});
    moved.remove({QStringLiteral("b")});
    EXPECT_EQ(moved.toList(), (QStringList{QStringLiteral("c"), QStringLiteral("a")}));
}
