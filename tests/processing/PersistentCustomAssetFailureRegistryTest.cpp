#include "processing/PersistentCustomAssetFailureRegistry.h"

#include "core/AsyncKit.h"
#include "core/VirtualClock.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace glimmerdeck::processing {
namespace {

namespace Failures = library::PersistentCustomAssetFailures;
using library::CustomAsset;
using library::PersistentCustomAssetFailureRecord;

const QDateTime kModified = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, QTimeZone::utc());
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'700'000'500'100, QTimeZone::utc());
constexpr double kNowSeconds = 1'700'000'500.1;

class PersistentCustomAssetFailureRegistryTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        QDir().mkpath(path(QStringLiteral("shots")));
        defaults = std::make_unique<Settings>(path(QStringLiteral("config/defaults.ini")));
    }

    // A screenshot file with these bytes, last modified at `modified`.
    CustomAsset writeFile(const QString& name, const QByteArray& bytes, const QDateTime& modified = kModified) {
        const QString file = path(QStringLiteral("shots/") + name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        EXPECT_TRUE(out.flush()); // the time is set after the last write
        EXPECT_TRUE(out.setFileTime(modified, QFileDevice::FileModificationTime));
        out.close();
        return CustomAsset(QUrl::fromLocalFile(file));
    }

    std::unique_ptr<PersistentCustomAssetFailureRegistry> makeRegistry() {
        return std::make_unique<PersistentCustomAssetFailureRegistry>(*defaults, clock);
    }

    std::optional<QByteArray> stored() const { return defaults->dataValue(Failures::defaultsKey); }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(kNow);
    std::unique_ptr<Settings> defaults;
};

TEST_F(PersistentCustomAssetFailureRegistryTest, ARecordOutlivesItsRegistryWithExactTimes) {
    const CustomAsset asset = writeFile(QStringLiteral("broken.png"), "not an image");
    auto registry = makeRegistry();
    EXPECT_FALSE(blockingWait(registry->isKnownPermanentFailure(asset)));
    blockingWait(registry->recordPermanentFailure(asset));
    EXPECT_TRUE(blockingWait(registry->isKnownPermanentFailure(asset)));
    const QString text = QString::fromUtf8(stored().value_or(QByteArray()));
    EXPECT_TRUE(text.contains(QStringLiteral(R"("fileSize":12,"modificationTimeIntervalSince1970":1700000000.123,)"
                                             R"("recordedAtTimeIntervalSince1970":1700000500.1})")))
        << text.toStdString();

    // What the next launch sees: another registry over the same file of defaults.
    registry.reset();
    defaults.reset();
    defaults = std::make_unique<Settings>(path(QStringLiteral("config/defaults.ini")));
    const auto records = Failures::load(*defaults);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.value(asset.id).recordedAtTimeIntervalSince1970, kNowSeconds);
    EXPECT_TRUE(blockingWait(makeRegistry()->isKnownPermanentFailure(asset)));
}

TEST_F(PersistentCustomAssetFailureRegistryTest, AChangedOrMissingFileIsForgotten) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"new size, same modification time", [this] { writeFile(QStringLiteral("a.png"), "longer bytes!"); }},
        {"same size, new modification time", [this] { writeFile(QStringLiteral("a.png"), "bytes", kModified.addSecs(1)); }},
        {"deleted", [this] { EXPECT_TRUE(QFile::remove(path(QStringLiteral("shots/a.png")))); }},
    };
    for (const Case& c : cases) {
        defaults->remove(Failures::defaultsKey);
        const CustomAsset asset = writeFile(QStringLiteral("a.png"), "bytes");
        const CustomAsset other = writeFile(QStringLiteral("b.png"), "other");
        auto registry = makeRegistry();
        blockingWait(registry->recordPermanentFailure(asset));
        blockingWait(registry->recordPermanentFailure(other));
        c.change();
        EXPECT_FALSE(blockingWait(registry->isKnownPermanentFailure(asset))) << c.name;
        const auto records = Failures::load(*defaults);
        EXPECT_FALSE(records.contains(asset.id)) << c.name;
        EXPECT_TRUE(records.contains(other.id)) << c.name;
        EXPECT_FALSE(blockingWait(makeRegistry()->isKnownPermanentFailure(asset))) << c.name;
    }
}

TEST_F(PersistentCustomAssetFailureRegistryTest, RecordingAnUnchangedFileAgainKeepsTheFirstTimeAndWritesNothing) {
    const CustomAsset asset = writeFile(QStringLiteral("a.png"), "bytes");
    auto registry = makeRegistry();
    blockingWait(registry->recordPermanentFailure(asset));
    ASSERT_TRUE(stored());
    // Any write would bring the key back.
    defaults->remove(Failures::defaultsKey);
    clock->advance(std::chrono::hours(1));
    blockingWait(registry->recordPermanentFailure(asset));
    EXPECT_FALSE(stored());

    // The next write carries the first recording time.
    blockingWait(registry->recordPermanentFailure(writeFile(QStringLiteral("b.png"), "other")));
    EXPECT_EQ(Failures::load(*defaults).value(asset.id).recordedAtTimeIntervalSince1970, kNowSeconds);
}

TEST_F(PersistentCustomAssetFailureRegistryTest, ClearingForgetsTheFileAndWritesOnlyWhenSomethingWent) {
    const CustomAsset asset = writeFile(QStringLiteral("a.png"), "bytes");
    auto registry = makeRegistry();
    blockingWait(registry->recordPermanentFailure(asset));
    blockingWait(registry->clearPermanentFailure(asset));
    EXPECT_EQ(stored(), QByteArray("{}"));
    EXPECT_FALSE(blockingWait(registry->isKnownPermanentFailure(asset)));
    defaults->remove(Failures::defaultsKey);
    blockingWait(registry->clearPermanentFailure(asset));
    EXPECT_FALSE(stored());
}

TEST_F(PersistentCustomAssetFailureRegistryTest, LoadingDropsRecordsOlderThanThirtyDays) {
    Failures::Records records;
    records.insert(QStringLiteral("/s/edge"), {QStringLiteral("/s/edge"), 1, 2, kNowSeconds - 2592000});
    records.insert(QStringLiteral("/s/old"), {QStringLiteral("/s/old"), 1, 2, kNowSeconds - 2592001});
    ASSERT_TRUE(Failures::store(*defaults, records));
    const CustomAsset unrelated = writeFile(QStringLiteral("a.png"), "bytes");
    EXPECT_FALSE(blockingWait(makeRegistry()->isKnownPermanentFailure(unrelated)));
    const auto kept = Failures::load(*defaults);
    EXPECT_EQ(kept.keys(), QList<QString>{QStringLiteral("/s/edge")});
}

TEST_F(PersistentCustomAssetFailureRegistryTest, LoadingKeepsTheFiveHundredNewest) {
    Failures::Records records;
    for (int i = 0; i < 501; ++i) {
        const QString id = QStringLiteral("/s/%1").arg(i);
        records.insert(id, {id, i, 2, kNowSeconds - 1000 + i});
    }
    ASSERT_TRUE(Failures::store(*defaults, records));
    blockingWait(makeRegistry()->clearPermanentFailure(writeFile(QStringLiteral("a.png"), "bytes")));
    const auto kept = Failures::load(*defaults);
    EXPECT_EQ(kept.size(), 500);
    EXPECT_FALSE(kept.contains(QStringLiteral("/s/0")));
    EXPECT_TRUE(kept.contains(QStringLiteral("/s/1")));
}

TEST_F(PersistentCustomAssetFailureRegistryTest, UnreadableStoredDataIsReportedAndReplacedByTheNextWrite) {
    const CustomAsset asset = writeFile(QStringLiteral("a.png"), "bytes");
    const QByteArray listed = QStringLiteral(R"({"%1":{"path":"%1","fileSize":5,"modificationTimeIntervalSince1970":1700000000.123,)"
                                             R"("recordedAtTimeIntervalSince1970":1700000500}})")
                                  .arg(asset.id)
                                  .toUtf8();
    struct Case {
        const char* name;
        QByteArray data;
        bool warns;
    };
    const Case cases[] = {
        {"not JSON", "{\"a\":", true},
        {"a member missing", QByteArray(listed).replace(R"(,"fileSize":5)", ""), true},
        {"not an object", "[1,2]", true},
        {"empty map", "{}", false},
        {"readable", listed, false},
    };
    for (const Case& c : cases) {
        defaults->setData(Failures::defaultsKey, c.data);
        test::LoggerHarness logs(paths());
        auto registry = makeRegistry();
        const bool known = blockingWait(registry->isKnownPermanentFailure(asset));
        EXPECT_EQ(known, c.data == listed) << c.name;
        const auto warnings = logs.messages().filter(
            QStringLiteral("PersistentCustomAssetFailureRegistry: failed to decode persisted failures, resetting: "));
        EXPECT_EQ(warnings.size(), c.warns ? 1 : 0) << c.name;
        EXPECT_EQ(stored(), c.data) << c.name; // a query that changes nothing writes nothing

        blockingWait(registry->recordPermanentFailure(writeFile(QStringLiteral("b.png"), "other")));
        EXPECT_EQ(Failures::load(*defaults).size(), known ? 2 : 1) << c.name;
    }
}

TEST_F(PersistentCustomAssetFailureRegistryTest, NothingStoredMeansNothingKnownAndNothingWritten) {
    auto registry = makeRegistry();
    EXPECT_FALSE(blockingWait(registry->isKnownPermanentFailure(writeFile(QStringLiteral("a.png"), "bytes"))));
    blockingWait(registry->clearPermanentFailure(writeFile(QStringLiteral("a.png"), "bytes")));
    EXPECT_FALSE(defaults->contains(Failures::defaultsKey));
}

TEST_F(PersistentCustomAssetFailureRegistryTest, AResetForgetsEverythingAndNeverReadsAgain) {
    const CustomAsset asset = writeFile(QStringLiteral("a.png"), "bytes");
    auto registry = makeRegistry();
    blockingWait(registry->recordPermanentFailure(asset));
    const QByteArray before = stored().value_or(QByteArray());
    registry->resetFailures();
    EXPECT_FALSE(defaults->contains(Failures::defaultsKey));
    EXPECT_FALSE(blockingWait(registry->isKnownPermanentFailure(asset)));

    // Data that reappears under the key is not read back in this run.
    defaults->setData(Failures::defaultsKey, before);
    EXPECT_FALSE(blockingWait(registry->isKnownPermanentFailure(asset)));
    // A registry that never loaded does not read either once it was reset.
    auto fresh = makeRegistry();
    fresh->resetFailures();
    defaults->setData(Failures::defaultsKey, before);
    EXPECT_FALSE(blockingWait(fresh->isKnownPermanentFailure(asset)));
    EXPECT_TRUE(blockingWait(makeRegistry()->isKnownPermanentFailure(asset)));
}

} // namespace
} // namespace glimmerdeck::processing
