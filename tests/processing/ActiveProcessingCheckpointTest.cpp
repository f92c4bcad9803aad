/*
 * Writes checkpoints into a real SQLite cache in a temporary folder and reads them back, both
 * through the Checkpoint functions and as raw text. The raw route pins the stored JSON and feeds
 * the reader texts that store would not write. A missing row reads as nullopt, a malformed one
 * throws, and a row of another version loads but is not resumable.
 */
#include "processing/ActiveProcessingCheckpoint.h"

#include "core/AsyncKit.h"
#include "core/RecordJSON.h"
#include "library/SQLiteCacheService.h"
#include "support/TempRoot.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace glimmerdeck::processing {
namespace {

using Checkpoint = ActiveProcessingCheckpoint;

// 2023-11-14 22:13:20.123 UTC: 721692800.123 s after 2001-01-01.
const QDateTime kStartedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, QTimeZone::utc());
// Spelled in lower case here, while the stored text is expected in upper case; QUuid compares the
// value, so one constant serves both spellings.
const QUuid kRunID = QUuid::fromString(QStringLiteral("6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b"));

class ActiveProcessingCheckpointTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        cache = std::make_unique<library::SQLiteCacheService>(path(QStringLiteral("support/screenshot_cache.sqlite")));
    }
    // Bypasses the checkpoint reader but uses its key and table, so it shows the exact text of the
    // row, or nullopt when there is none.
    std::optional<QString> storedText() {
        return blockingWait(cache->getString(Checkpoint::storageKey, Checkpoint::storageTable));
    }
    void storeText(const QString& text) {
        blockingWait(cache->setString(text, Checkpoint::storageKey, Checkpoint::storageTable));
    }

    std::unique_ptr<library::SQLiteCacheService> cache;
};

TEST_F(ActiveProcessingCheckpointTest, AStoredCheckpointReadsBackEqualAndIsRemoved) {
    EXPECT_EQ(blockingWait(Checkpoint::load(*cache)), std::nullopt);
    const Checkpoint written = Checkpoint::begin(kStartedAt);
    EXPECT_EQ(written.version, 1);
    EXPECT_FALSE(written.runID.isNull());
    // Two runs begun at the same instant still get different ids.
    EXPECT_NE(Checkpoint::begin(kStartedAt).runID, written.runID);
    blockingWait(Checkpoint::store(*cache, written));

    const auto read = blockingWait(Checkpoint::load(*cache));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, written);
    // The time travels as decimal seconds, so this makes sure the 123 ms survive the way through
    // the text.
    EXPECT_EQ(read->startedAt.toMSecsSinceEpoch(), kStartedAt.toMSecsSinceEpoch());
    EXPECT_TRUE(read->isResumable());

    blockingWait(Checkpoint::remove(*cache));
    EXPECT_EQ(storedText(), std::nullopt);
    EXPECT_EQ(blockingWait(Checkpoint::load(*cache)), std::nullopt);
}

TEST_F(ActiveProcessingCheckpointTest, TheStoredTextHasTheFieldsInOrderWithAnUpperCaseRunID) {
    blockingWait(Checkpoint::store(*cache, Checkpoint{1, kRunID, kStartedAt}));
    // The time counts from 2001-01-01, which is Unix second 978307200: 1700000000.123 - 978307200
    // = 721692800.123.
    EXPECT_EQ(storedText(), QStringLiteral(R"({"version":1,"runID":"6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B",)"
                                           R"("startedAt":721692800.123})"));
}

TEST_F(ActiveProcessingCheckpointTest, TheReaderTakesAnyKeyOrderAndIgnoresUnknownKeys) {
    struct Case {
        const char* name;
        QString text;
        Checkpoint expected;
    };
    // Key names are case-sensitive: the unusable "RunID" value is ignored as an unknown key, and
    // "runID" supplies the id. A time without a fraction, 721692800, reads as exactly
    // 1'700'000'000'000 ms.
    const Case cases[] = {
        {"reordered, lower-case id",
         QStringLiteral(R"({"startedAt":721692800.123,"runID":"6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b","version":1})"),
         {1, kRunID, kStartedAt}},
        {"unknown keys, whole seconds",
         QStringLiteral(R"({"note":"x","version":1,"RunID":"nope","runID":"6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B",)"
                        R"("startedAt":721692800,"extra":[1,2]})"),
         {1, kRunID, QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, QTimeZone::utc())}},
        {"another version",
         QStringLiteral(R"({"version":2,"runID":"6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B","startedAt":721692800.123})"),
         {2, kRunID, kStartedAt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeText(c.text);
        const auto read = blockingWait(Checkpoint::load(*cache));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, c.expected);
        // Version 2 is no reading error; the checkpoint comes back whole and only isResumable
        // turns it down.
        EXPECT_EQ(read->isResumable(), c.expected.version == 1);
    }
}

TEST_F(ActiveProcessingCheckpointTest, ATextLackingAFieldOrWithAMalformedOneIsRejected) {
    // The first three texts each lack one field. QUuid::fromString accepts an id in braces, so the
    // fifth text requires the reader to be stricter than Qt. In the last one the version is a
    // string, which is not converted to a number.
    const QString texts[] = {
        QStringLiteral(R"({"version":1,"startedAt":721692800.123})"),
        QStringLiteral(R"({"runID":"6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B","startedAt":721692800.123})"),
        QStringLiteral(R"({"version":1,"runID":"6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B"})"),
        QStringLiteral(R"({"version":1,"runID":"not-a-uuid","startedAt":721692800.123})"),
        QStringLiteral(R"({"version":1,"runID":"{6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B}","startedAt":721692800.123})"),
        QStringLiteral(R"({"version":"1","runID":"6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B","startedAt":721692800.123})"),
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.toStdString());
        storeText(text);
        // The row exists, so the answer has to be an exception; nullopt is kept for an absent row.
        EXPECT_THROW(blockingWait(Checkpoint::load(*cache)), RecordDecodingError);
    }
}

TEST_F(ActiveProcessingCheckpointTest, CheckpointsDifferingOnlyInStartTimeAreNotEqual) {
    const Checkpoint first{1, kRunID, kStartedAt};
    EXPECT_EQ(first, (Checkpoint{1, kRunID, kStartedAt}));
    // One millisecond is enough to make two checkpoints differ.
    EXPECT_NE(first, (Checkpoint{1, kRunID, kStartedAt.addMSecs(1)}));
    EXPECT_NE(first, (Checkpoint{2, kRunID, kStartedAt}));
    EXPECT_NE(first, (Checkpoint{1, QUuid::createUuid(), kStartedAt}));
}

} // namespace
} // namespace glimmerdeck::processing
