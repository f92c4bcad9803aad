/*
 * Walks one queue of id and value pairs through its operations, checking order, uniqueness and the
 * empty state. The steps build on each other, so moving or adding one changes the order expected
 * by those after it.
 */
#include "descriptions/AssetWorkQueue.h"

#include <gtest/gtest.h>

namespace glimmerdeck::descriptions {
namespace {

TEST(AssetWorkQueueTest, KeepsEachIdOnceInItsPlace) {
    AssetWorkQueue<int> queue;
    EXPECT_TRUE(queue.pushBack(QStringLiteral("a"), 1));
    EXPECT_TRUE(queue.pushBack(QStringLiteral("b"), 2));
    EXPECT_TRUE(queue.pushFront(QStringLiteral("c"), 3));
    EXPECT_FALSE(queue.pushFront(QStringLiteral("a"), 9)); // already there: place and value stay
    EXPECT_EQ(queue.ids(), (QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(*queue.find(QStringLiteral("a")), 1);

    queue.assign(QStringLiteral("a"), 5); // in place
    queue.assign(QStringLiteral("d"), 4); // appended
    EXPECT_EQ(queue.ids(), (QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d")}));
    EXPECT_EQ(*queue.find(QStringLiteral("a")), 5);

    // Moving c turns c, a, b, d into a, b, d, c; an unknown id is reported as false. Removing b
    // then hands back its value, and a second removal finds nothing.
    EXPECT_TRUE(queue.moveToBack(QStringLiteral("c")));
    EXPECT_FALSE(queue.moveToBack(QStringLiteral("x")));
    EXPECT_EQ(queue.remove(QStringLiteral("b")), std::optional<int>(2));
    EXPECT_EQ(queue.remove(QStringLiteral("b")), std::nullopt);
    EXPECT_EQ(queue.ids(), (QStringList{QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("c")}));

    // Popping takes the id and its value out together, so d becomes the front and a is no longer
    // known to the queue.
    const auto first = queue.popFront();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->first, QStringLiteral("a"));
    EXPECT_EQ(queue.front()->first, QStringLiteral("d"));
    EXPECT_EQ(queue.size(), 2);
    EXPECT_FALSE(queue.contains(QStringLiteral("a")));
    queue.clear();
    EXPECT_TRUE(queue.isEmpty());
    // On an empty queue, front() gives a null pointer and popFront() an empty optional, so callers
    // must check before dereferencing either.
    EXPECT_EQ(queue.front(), nullptr);
    EXPECT_EQ(queue.popFront(), std::nullopt);
}

} // namespace
} // namespace glimmerdeck::descriptions
