#include "DescriptionServiceRig.h"

#include "core/VisualWorkerWorkspace.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>

#include <utime.h>

#include <gtest/gtest.h>

namespace glimmerdeck::descriptions::test {
namespace {

class DescriptionServiceTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        rig = std::make_unique<ServiceRig>(paths());
    }
    void TearDown() override {
        rig.reset();
        TempRootTest::TearDown();
    }
    std::unique_ptr<ServiceRig> rig;
};

TEST_F(DescriptionServiceTest, DescribesQueuedScreenshotsInOneBatchAndRefreshesTheirSearchMetadata) {
    rig->start();
    rig->enqueue({QStringLiteral("a"), QStringLiteral("b")});
    rig->scheduleDrain(15);
    rig->runFor(14s);
    EXPECT_TRUE(rig->requests().isEmpty());
    rig->runFor(1s);

    ASSERT_EQ(rig->requests().size(), 1);
    EXPECT_EQ(rig->requestedNames(0), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    for (const QString& name : {QStringLiteral("a"), QStringLiteral("b")}) {
        const std::optional<Record> stored = rig->record(name);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->description, acceptedSentence);
        EXPECT_EQ(stored->inputHash, rig->inputHashOf(name));
        EXPECT_EQ(stored->failureCount, 0);
        // The refresh ran (the queue is empty) and cleared the mark.
        EXPECT_FALSE(stored->metadataRefreshPending.has_value());
    }
    EXPECT_EQ(rig->refreshedNames(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(rig->indexImprovements(), 1);
    EXPECT_EQ(rig->statusReports(), (QList<bool>{true, false}));
    EXPECT_TRUE(rig->peer().queue().isEmpty());
    EXPECT_EQ(rig->peer().runPhase(), QStringLiteral("idle"));
    // The batch's workspace is gone.
    EXPECT_TRUE(QDir(rig->workspaceRoot).entryList({QStringLiteral("Glimmerdeck-Visual-Worker-*")}, QDir::Dirs).isEmpty());
}

TEST_F(DescriptionServiceTest, EnqueueKeepsTheFirstSourceAndPlaceOfAQueuedScreenshot) {
    rig->start();
    rig->enqueue({QStringLiteral("a"), QStringLiteral("b")});
    library::PhotosAsset again;
    again.localIdentifier = QStringLiteral("a");
    again.pixelWidth = 99; // another value of the same screenshot
    auto enqueueing = rig->service().enqueue({ScreenshotSource(again), photo(QStringLiteral("c"))});
    blockingWait(std::move(enqueueing));
    EXPECT_EQ(rig->peer().queue(), (QStringList{idOf(QStringLiteral("a")), idOf(QStringLiteral("b")), idOf(QStringLiteral("c"))}));
}

TEST_F(DescriptionServiceTest, ADrainAlreadyScheduledKeepsItsWakeUpTime) {
    rig->start();
    rig->enqueue({QStringLiteral("a")});
    rig->scheduleDrain(15);
    rig->runFor(10s);
    rig->scheduleDrain(15);
    rig->runFor(5s);
    EXPECT_EQ(rig->requests().size(), 1);
}

TEST_F(DescriptionServiceTest, ADrainWithDelayZeroStartsWithinTheCall) {
    rig->start();
    rig->enqueue({QStringLiteral("a")});
    rig->scheduleDrain(0);
    const QString phase = rig->peer().runPhase();
    EXPECT_TRUE(phase == QStringLiteral("draining") || phase == QStringLiteral("reconciling")) << phase.toStdString();
    rig->settle();
    EXPECT_EQ(rig->requests().size(), 1);
}

TEST_F(DescriptionServiceTest, NothingIsScheduledForAnEmptyQueueEvenWithRefreshesPending) {
    rig->start();
    rig->putRecord(QStringLiteral("a"), rig->describedRecord(QStringLiteral("a"), acceptedSentence));
    rig->scheduleDrain(15);
    EXPECT_EQ(rig->peer().runPhase(), QStringLiteral("idle"));
    EXPECT_EQ(rig->clock->sleeperCount(), 0u);
}

TEST_F(DescriptionServiceTest, ARevisionBumpCountsFromZeroAndForgetsQueuedWork) {
    rig->start();
    rig->enqueue({QStringLiteral("a"), QStringLiteral("b")});
    auto noting = rig->service().noteAssetRevision(idOf(QStringLiteral("new")));
    blockingWait(std::move(noting));
    EXPECT_EQ(rig->peer().revision(idOf(QStringLiteral("new"))), 1);
    auto bumping = rig->service().noteAssetRevision(idOf(QStringLiteral("a")));
    blockingWait(std::move(bumping));
    EXPECT_EQ(rig->peer().revision(idOf(QStringLiteral("a"))), 1);
    EXPECT_EQ(rig->peer().queue(), QStringList{idOf(QStringLiteral("b"))});
}

TEST_F(DescriptionServiceTest, ItsStartClearsWorkspacesLeftAnHourAgoAndNothingElse) {
    const QString root = paths().privateTempDir();
    const auto folder = [&root](const QString& name, qint64 ageSeconds) {
        const QString path = root + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(path));
        QFile(path + QStringLiteral("/request.json")).open(QIODevice::WriteOnly);
        const qint64 when = QDateTime::currentSecsSinceEpoch() - ageSeconds;
        const utimbuf times{when, when};
        ::utime(QFile::encodeName(path).constData(), &times);
        return path;
    };
    const QString old = folder(QStringLiteral("Glimmerdeck-Visual-Worker-0A4C2F71-3C5B-4D0E-9F1A-2B3C4D5E6F70"), 7200);
    const QString fresh = folder(QStringLiteral("Glimmerdeck-Visual-Worker-1B5D3A82-4D6C-5E1F-8A2B-3C4D5E6F7081"), 60);
    const QString other = folder(QStringLiteral("something-else"), 7200);
    rig->start();
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_TRUE(QFileInfo::exists(other));
}

} // namespace
} // namespace glimmerdeck::descriptions::test
