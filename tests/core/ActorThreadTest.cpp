/*
 * Checks that destroying an ActorThread first runs what was posted to it, in order.
 */
#include "core/ActorThread.h"

#include <QSemaphore>

#include <gtest/gtest.h>

#include <vector>

using namespace glimmerdeck;

TEST(ActorThread, StoppingRunsTheWorkAlreadyQueuedInOrder) {
    // Declared outside the block so that it outlives the actor, whose thread has finished by the
    // time it is read.
    std::vector<int> ran;
    {
        ActorThread actor(QStringLiteral("actor"));
        QSemaphore gate;
        actor.executor().post([&gate] { gate.acquire(); }); // everything below queues behind this
        for (int i = 0; i < 100; ++i) actor.executor().post([&ran, i] { ran.push_back(i); });
        gate.release();
    }
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
}
