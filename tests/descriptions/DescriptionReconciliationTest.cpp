/*
 * Checks how the service sorts out queued screenshots before a batch goes to the worker: which are
 * sent, which leave the queue and which lose their description. Records, texts and pictures are
 * laid down on the rig, a drain is scheduled at 0, and the order of the rig's events (drain@,
 * load:, embed:, request:) shows what came first. A withdrawn description first becomes a
 * tombstone whose refresh then removes the row, so the tests look for a missing record.
 */
#include "DescriptionServiceRig.h"

#include "support/EventLoopWait.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

namespace glimmerdeck::descriptions::test {
namespace {

// Enough words for the text to stand for the screenshot on its own.
const QString longText = QStringLiteral("Quarterly revenue grew strongly across all regions while operating costs "
                                        "stayed flat and the board approved the new budget for next year");

// Numbers start at 0: the prefix s with a count of 3 gives s0, s1, s2.
QStringList names(const QString& prefix, int count) {
    QStringList out;
    for (int i = 0; i < count; ++i) out.append(prefix + QString::number(i));
    return out;
}

QStringList eventsStartingWith(const QStringList& events, const QString& prefix) {
    QStringList out;
    for (const QString& event : events)
        if (event.startsWith(prefix)) out.append(event);
    return out;
}

class DescriptionReconciliationTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        rig = std::make_unique<ServiceRig>(paths());
    }
    void TearDown() override {
        // The rig goes first: its destructor stops the service, and its database lies in the
        // folder that the base class looks after.
        rig.reset();
        TempRootTest::TearDown();
    }
    std::unique_ptr<ServiceRig> rig;
};

TEST_F(DescriptionReconciliationTest, APassSettlesSixteenAndTheNextDrainTheRestAtOnce) {
    rig->start();
    const QStringList queued = names(QStringLiteral("s"), 20);
    rig->enqueue(queued);
    rig->scheduleDrain(0);
    rig->settle();

    const QStringList events = rig->events();
    const QStringList drains = eventsStartingWith(events, QStringLiteral("drain@"));
    ASSERT_GE(drains.size(), 2);
    EXPECT_EQ(drains[0], QStringLiteral("drain@0"));
    EXPECT_EQ(drains[1], QStringLiteral("drain@0"));
    // Both drains carry the same text, drain@0, so the second is looked for from behind the first.
    const qsizetype second = events.indexOf(drains[1], events.indexOf(drains[0]) + 1);
    // Event 0 is the first drain. With 16 loads the second drain is event 17, and mid(1, 16) takes
    // what lies between.
    QStringList firstPass = events.mid(1, second - 1);
    QStringList expectedFirst;
    for (const QString& name : queued.mid(0, 16)) expectedFirst.append(QStringLiteral("load:") + name);
    EXPECT_EQ(firstPass, expectedFirst);
    QStringList expectedSecond;
    for (const QString& name : queued.mid(16)) expectedSecond.append(QStringLiteral("load:") + name);
    EXPECT_EQ(events.mid(second + 1, 4), expectedSecond);
    // Then the batch: the first four screenshots.
    ASSERT_FALSE(rig->requests().isEmpty());
    EXPECT_EQ(rig->requestedNames(0), queued.mid(0, 4));
}

TEST_F(DescriptionReconciliationTest, SixteenPendingRefreshesRunBeforeAnyFurtherRecordIsTouched) {
    rig->start();
    const QStringList queued = names(QStringLiteral("m"), 20);
    for (const QString& name : queued) {
        Record marked = rig->describedRecord(name, acceptedSentence);
        // A good description whose refresh is still owed: loading it adds a pending refresh, not
        // work for the worker.
        marked.metadataRefreshPending = true;
        rig->putRecord(name, marked);
    }
    rig->enqueue(queued);
    rig->scheduleDrain(0);
    rig->runFor(15s); // the refresh runs first; the drain comes 15 s after it

    const QStringList events = rig->events();
    const qsizetype firstEmbed = events.indexOf(QStringLiteral("embed:m0"));
    ASSERT_GE(firstEmbed, 0);
    for (const QString& name : queued.mid(16)) {
        // indexOf gives -1 for a load that never came, so this also proves that the last four were
        // reached.
        const qsizetype load = events.indexOf(QStringLiteral("load:") + name);
        EXPECT_GT(load, firstEmbed) << name.toStdString();
    }
    for (const QString& name : queued.mid(0, 16))
        EXPECT_LT(events.indexOf(QStringLiteral("load:") + name), firstEmbed) << name.toStdString();
    // The sixteen were refreshed in one run, before the rest came up.
    EXPECT_EQ(rig->refreshedNames().mid(0, 16), queued.mid(0, 16));
}

TEST_F(DescriptionReconciliationTest, ARecordReadFailureBringsTheNextDrainOneSecondLater) {
    rig->start();
    rig->failRecordReads(QStringLiteral("a"), true);
    rig->enqueue({QStringLiteral("a")});
    rig->scheduleDrain(0);
    // The drain at 0 runs into the refused read; reads work again before the next one.
    rig->settle();
    rig->failRecordReads(QStringLiteral("a"), false);
    rig->runFor(1s);
    EXPECT_EQ(eventsStartingWith(rig->events(), QStringLiteral("drain@")),
              (QStringList{QStringLiteral("drain@0"), QStringLiteral("drain@1")}));
    // The failed read did not cost the screenshot its place: it goes to the worker after all.
    ASSERT_EQ(rig->requests().size(), 1);
}

TEST_F(DescriptionReconciliationTest, ATextThatGrewLongWithdrawsTheDescriptionAndLeavesTheQueue) {
    rig->start();
    rig->putRecord(QStringLiteral("a"), rig->describedRecord(QStringLiteral("a"), acceptedSentence));
    // The stored description still fits the picture; the long text alone withdraws it.
    rig->setText(QStringLiteral("a"), longText);
    rig->setText(QStringLiteral("b"), longText); // no record: it simply leaves
    rig->enqueue({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    rig->scheduleDrain(0);
    rig->runFor(15s); // the withdrawal's refresh first, the batch 15 s after it

    // The tombstone went out of search; its refresh then removed it.
    EXPECT_FALSE(rig->record(QStringLiteral("a")).has_value());
    EXPECT_TRUE(rig->refreshedNames().contains(QStringLiteral("a")));
    EXPECT_FALSE(rig->record(QStringLiteral("b")).has_value());
    EXPECT_FALSE(rig->refreshedNames().contains(QStringLiteral("b")));
    ASSERT_EQ(rig->requests().size(), 1);
    EXPECT_EQ(rig->requestedNames(0), QStringList{QStringLiteral("c")});
}

TEST_F(DescriptionReconciliationTest, ADescriptionOfOtherSettingsIsWithdrawnWhileTheScreenshotStaysQueued) {
    rig->start();
    Record foreign = rig->describedRecord(QStringLiteral("a"), QStringLiteral("An old description of a harbour"));
    // Replaces the hash that fits the picture, so that the description no longer counts as made
    // from it.
    foreign.inputHash = QStringLiteral("0000:1111");
    rig->putRecord(QStringLiteral("a"), foreign);
    const std::shared_ptr<VirtualClock> clock = rig->clock;
    // A worker that answered with a description would fill the record again and hide the
    // withdrawal. The sleep takes the token, so the rig can still end it when it stops.
    rig->setWorker([clock](LowOCRVisualWorkerRequest, CancellationToken token) -> QCoro::Task<Response> {
        auto waiting = clock->sleep(24h, token); // the worker is still at work when the record is looked at
        co_await std::move(waiting);
        co_return Response{};
    });
    rig->enqueue({QStringLiteral("a")});
    rig->scheduleDrain(0);
    rig->runFor(15s);
    // Also makes sure that request:a is among the events; the comparison of positions at the end
    // relies on it.
    ASSERT_EQ(rig->requests().size(), 1);
    // The old description left search (a tombstone, whose refresh then removed the row) before the
    // screenshot went to the worker.
    EXPECT_FALSE(rig->record(QStringLiteral("a")).has_value());
    EXPECT_TRUE(rig->invalidations().contains(QStringList{idOf(QStringLiteral("a"))}));
    const QStringList events = rig->events();
    EXPECT_LT(events.indexOf(QStringLiteral("embed:a")), events.indexOf(QStringLiteral("request:a")));
}

// With the model files missing, a stored description is checked against the screenshot's image.
TEST_F(DescriptionReconciliationTest, WithoutModelFilesAChangedImageWithdrawsTheDescriptionAndAnUnloadableOneKeepsIt) {
    // change is applied to the rig after the description is stored; withdrawn says whether the
    // stored one has to go.
    struct Case {
        const char* name;
        std::function<void(ServiceRig&, const QString&)> change;
        bool withdrawn;
    };
    const std::vector<Case> cases{
        {"unchanged", [](ServiceRig&, const QString&) {}, false},
        {"repainted", [](ServiceRig& rig, const QString& name) { rig.setImageSeed(name, 4242); }, true},
        {"too small", [](ServiceRig& rig, const QString& name) { rig.setImageSize(name, QSize(330, 330)); }, true},
        {"unloadable", [](ServiceRig& rig, const QString& name) { rig.setImageSize(name, QSize()); }, false},
    };
    rig->setArtifactsInstalled(false);
    // With -1 the attempts to resolve the model files fail without end.
    rig->failArtifactResolutions(-1);
    rig->start();
    QStringList queued;
    for (const Case& c : cases) {
        // The case name without blanks serves as the screenshot's name, "too small" as toosmall;
        // the second loop forms it in the same way to find the record.
        const QString name = QString::fromLatin1(c.name).remove(QLatin1Char(' '));
        // The record is hashed from the picture as it is now, so the change has to come after it.
        rig->putRecord(name, rig->describedRecord(name, acceptedSentence));
        c.change(*rig, name);
        queued.append(name);
    }
    rig->enqueue(queued);
    rig->scheduleDrain(0);
    rig->settle();
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name).remove(QLatin1Char(' '));
        const std::optional<Record> stored = rig->record(name);
        if (c.withdrawn) {
            // The tombstone's refresh removed the row.
            EXPECT_FALSE(stored.has_value()) << c.name;
        } else {
            ASSERT_TRUE(stored.has_value()) << c.name;
            EXPECT_EQ(stored->description, acceptedSentence) << c.name;
        }
    }
    // Without model files no batch may be sent, not even for the screenshots whose description was
    // withdrawn.
    EXPECT_TRUE(rig->requests().isEmpty());
}

} // namespace
} // namespace glimmerdeck::descriptions::test
