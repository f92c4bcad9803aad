/*
 * Checks which observers a posted notification reaches and on which thread their handlers run. An
 * observer is tied to a QObject context: with a context on the posting thread the handler has run
 * when post returns, while with one on an ActorThread the call waits in that thread's queue. The
 * tests with an actor therefore run an empty task on it and wait, so that queued calls get their
 * turn before the count is read. Resetting the value returned by addObserver, or destroying the
 * context, ends the calls.
 */
#include "core/ActorThread.h"
#include "core/AsyncKit.h"
#include "core/NotificationCenter.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace glimmerdeck;

TEST(NotificationCenter, FiltersByNameAndSender) {
    NotificationCenter center;
    QObject context, senderA, senderB;
    QStringList seen;
    auto byName = center.addObserver(QStringLiteral("A"), nullptr, &context,
                                     [&](const Notification& n) { seen << QStringLiteral("name:") + n.name; });
    auto bySender = center.addObserver(QStringLiteral("A"), &senderA, &context, [&](const Notification& n) {
        seen << QStringLiteral("sender:") + n.userInfo.value(QStringLiteral("k")).toString();
    });
    auto all = center.addObserver(QString(), nullptr, &context, [&](const Notification& n) { seen << QStringLiteral("all:") + n.name; });

    center.post(QStringLiteral("A"), {{QStringLiteral("k"), QStringLiteral("v1")}}, &senderA);
    center.post(QStringLiteral("A"), {{QStringLiteral("k"), QStringLiteral("v2")}}, &senderB);
    center.post(QStringLiteral("B"));
    // Observers of one post are called in the order they were added. The post from senderB skips
    // the observer bound to senderA, so v2 does not appear.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("name:A"), QStringLiteral("sender:v1"), QStringLiteral("all:A"),
                                 QStringLiteral("name:A"), QStringLiteral("all:A"), QStringLiteral("all:B")}));
}

TEST(NotificationCenter, ObserverIsCalledOnItsOwnThread) {
    NotificationCenter center;
    ActorThread actor(QStringLiteral("observer"));
    // A QObject belongs to the thread that creates it, so the context is made inside the actor to
    // have its handler called there.
    QObject* context = blockingWait(runOn(actor.executor(), [] { return new QObject; }));
    std::atomic<QThread*> calledOn{nullptr};
    std::atomic<int> calls{0};
    auto observation = center.addObserver(QStringLiteral("N"), nullptr, context, [&](const Notification&) {
        calledOn = QThread::currentThread();
        ++calls;
    });
    center.post(QStringLiteral("N"));
    // Drain the actor's queue: the notification was queued before this.
    blockingWait(runOn(actor.executor(), [] {}));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(calledOn.load(), actor.thread());
    // Deleted on its own thread, because deleting a QObject from another thread can collide with
    // an event being delivered to it.
    blockingWait(runOn(actor.executor(), [context] { delete context; }));
}

TEST(NotificationCenter, RemovedOrDestroyedObserversAreNotCalled) {
    NotificationCenter center;
    int calls = 0;
    auto context = std::make_unique<QObject>();
    auto observation = center.addObserver(QStringLiteral("N"), nullptr, context.get(), [&](const Notification&) { ++calls; });
    center.post(QStringLiteral("N"));
    observation.reset();
    center.post(QStringLiteral("N"));
    EXPECT_EQ(calls, 1);

    auto second = center.addObserver(QStringLiteral("N"), nullptr, context.get(), [&](const Notification&) { ++calls; });
    // The observation in second is still held, so only the end of its context can stop the next
    // call.
    context.reset();
    center.post(QStringLiteral("N"));
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, ANotificationQueuedBeforeRemovalIsDropped) {
    NotificationCenter center;
    ActorThread actor(QStringLiteral("observer"));
    QObject* context = blockingWait(runOn(actor.executor(), [] { return new QObject; }));
    std::atomic<int> calls{0};
    // Block the actor so the notification stays queued while the observer is removed.
    std::atomic<bool> release{false};
    // Without this task the actor could run the handler before the reset below, and calls would be
    // 1.
    actor.executor().post([&] {
        while (!release) QThread::msleep(1);
    });
    auto observation = center.addObserver(QStringLiteral("N"), nullptr, context, [&](const Notification&) { ++calls; });
    center.post(QStringLiteral("N"));
    // The call is already queued at this point, so the removal has to take effect when the actor
    // gets to it, not when it was posted.
    observation.reset();
    release = true;
    blockingWait(runOn(actor.executor(), [] {}));
    EXPECT_EQ(calls, 0);
    blockingWait(runOn(actor.executor(), [context] { delete context; }));
}
