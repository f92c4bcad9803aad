/*
 * Pins down the stored form of visual description records and the rules for accepting them.
 * Records are written to the store, compared as raw JSON text and read back; hand-written rows
 * then show which deviations the decoder tolerates and which it rejects. Further tests cover the
 * check of a record against the current model and settings, the withdrawn state of a tombstone,
 * and the conversion of failure reasons to and from text. The expected strings describe rows
 * already on disk, so changing a key, a raw value or the date format would make existing rows
 * unreadable.
 */
#include "core/AsyncKit.h"
#include "library/LowOCRVisualDescriptionRecord.h"
#include "library/SQLiteCacheService.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::library;
using glimmerdeck::test::TempRootTest;

namespace {

using Reason = LowOCRVisualDescriptionFailureReason;
const QString kTable = QStringLiteral("visual_description_cache");
const QString kHash = QStringLiteral("5e77");

// Supplies only a database path under the temporary root; each test opens its own store there.
class LowOCRVisualDescriptionRecordTest : public TempRootTest {
protected:
    QString dbPath() const { return path(QStringLiteral("cache.sqlite")); }
};

QDateTime at(qint64 msecsSince1970) { return QDateTime::fromMSecsSinceEpoch(msecsSince1970, Qt::UTC); }

// Comparing the raw text also fixes the order of the keys and which of them are written, which a
// round trip alone would not show.
TEST_F(LowOCRVisualDescriptionRecordTest, RecordsRoundTripThroughTheStoreInTheirJSONForm) {
    SQLiteCacheService store(dbPath());
    struct Case {
        const char* name;
        LowOCRVisualDescriptionRecord record;
        const char* json;
    };
    // Dates are stored as seconds since the start of 2001 UTC, which is 978307200 in Unix time. So
    // 1718000000.5 becomes 739692800.5, and 978307200 becomes 0. Unset optional fields leave no
    // key behind, while a failureCount of 0 and a false metadataRefreshPending are written out.
    const Case cases[] = {
        {"accepted",
         {QStringLiteral("A red bicycle"), LowOCRVisualDescriptionRecord::currentModelID, kHash + QStringLiteral(":c0"),
          at(1718000000500LL), 0, std::nullopt, std::nullopt, true},
         R"({"description":"A red bicycle","modelID":"LFM2.5-VL-450M","inputHash":"5e77:c0","generatedAt":739692800.5,)"
         R"("failureCount":0,"metadataRefreshPending":true})"},
        {"failure with a retry",
         {std::nullopt, LowOCRVisualDescriptionRecord::currentModelID, kHash + QStringLiteral(":c1"), std::nullopt, 2,
          at(978307200000LL), Reason::displayedTextCopy, true},
         R"({"modelID":"LFM2.5-VL-450M","inputHash":"5e77:c1","failureCount":2,"nextRetryAt":0,)"
         R"("failureReason":"displayed_text_copy","metadataRefreshPending":true})"},
        {"refreshed failure without a retry",
         {std::nullopt, LowOCRVisualDescriptionRecord::currentModelID, kHash + QStringLiteral(":c2"), std::nullopt, 3,
          std::nullopt, Reason::workerFailure, false},
         R"({"modelID":"LFM2.5-VL-450M","inputHash":"5e77:c2","failureCount":3,"failureReason":"worker_failure",)"
         R"("metadataRefreshPending":false})"},
        {"tombstone", LowOCRVisualDescriptionRecord::metadataRefreshTombstone(kHash),
         R"({"modelID":"LFM2.5-VL-450M","inputHash":"5e77:metadata-refresh-tombstone","failureCount":0,)"
         R"("metadataRefreshPending":true})"},
    };
    for (const Case& c : cases) {
        // The case name doubles as the row's key, so the cases do not overwrite each other.
        const QString id = QString::fromLatin1(c.name);
        blockingWait(store.setCodableValue(c.record, id, kTable));
        EXPECT_EQ(blockingWait(store.getString(id, kTable)), QString::fromUtf8(c.json)) << c.name;
        EXPECT_EQ(blockingWait(store.getCodableValue<LowOCRVisualDescriptionRecord>(id, kTable)), c.record) << c.name;
    }
}

TEST_F(LowOCRVisualDescriptionRecordTest, RowsDecodeOnlyWithTheirRequiredKeysTypesAndRawReasons) {
    SQLiteCacheService store(dbPath());
    struct Case {
        const char* name;
        const char* json;
        std::optional<LowOCRVisualDescriptionRecord> record;
    };
    // Only the required fields are set here; failureCount keeps its default of 0, as the first
    // case expects.
    LowOCRVisualDescriptionRecord bare;
    bare.modelID = QStringLiteral("m");
    bare.inputHash = QStringLiteral("h:c");
    LowOCRVisualDescriptionRecord failed = bare;
    failed.failureCount = 1;
    failed.failureReason = Reason::repetitiveOutput;
    // A case without a record must be rejected. Optional keys may be missing or null and unknown
    // keys are ignored, but a value of the wrong type is not converted. The JSON library's plain
    // integer conversion would cut 1.5 down to 1, and 9223372036854775808 is one more than a
    // signed 64-bit integer can hold, so both need a check of their own.
    const Case cases[] = {
        {"bare", R"({"modelID":"m","inputHash":"h:c","failureCount":0})", bare},
        {"any key order, nulls and unknown keys",
         R"({"failureReason":"repetitive_output","extra":[1],"failureCount":1,"inputHash":"h:c","modelID":"m",)"
         R"("description":null,"generatedAt":null,"nextRetryAt":null,"metadataRefreshPending":null})",
         failed},
        {"reason given as its label",
         R"({"modelID":"m","inputHash":"h:c","failureCount":1,"failureReason":"Repetitive output"})", std::nullopt},
        {"reason in other letter case",
         R"({"modelID":"m","inputHash":"h:c","failureCount":1,"failureReason":"Repetitive_Output"})", std::nullopt},
        {"no failureCount", R"({"modelID":"m","inputHash":"h:c"})", std::nullopt},
        {"no modelID", R"({"inputHash":"h:c","failureCount":0})", std::nullopt},
        {"no inputHash", R"({"modelID":"m","failureCount":0})", std::nullopt},
        {"failureCount as text", R"({"modelID":"m","inputHash":"h:c","failureCount":"1"})", std::nullopt},
        {"failureCount with a fraction", R"({"modelID":"m","inputHash":"h:c","failureCount":1.5})", std::nullopt},
        {"failureCount beyond 64 bits", R"({"modelID":"m","inputHash":"h:c","failureCount":9223372036854775808})",
         std::nullopt},
        {"description as a number", R"({"description":3,"modelID":"m","inputHash":"h:c","failureCount":0})", std::nullopt},
        {"date as text", R"({"modelID":"m","inputHash":"h:c","failureCount":0,"generatedAt":"today"})", std::nullopt},
        {"pending as a number", R"({"modelID":"m","inputHash":"h:c","failureCount":0,"metadataRefreshPending":1})",
         std::nullopt},
        {"not an object", R"(["m","h:c",0])", std::nullopt},
        {"not JSON", R"({"modelID":"m",)", std::nullopt},
    };
    QStringList ids;
    for (const Case& c : cases) {
        ids.append(QString::fromLatin1(c.name));
        blockingWait(store.setString(QString::fromUtf8(c.json), ids.last(), kTable));
    }
    // All rows are read in one batch, which shows that a bad row is dropped without costing the
    // good ones.
    const auto decoded = blockingWait(store.getCodableValues<LowOCRVisualDescriptionRecord>(ids, kTable));
    for (const Case& c : cases) {
        const auto it = decoded.constFind(QString::fromLatin1(c.name));
        // A row missing from the result becomes std::nullopt, so accepted and rejected cases share
        // one comparison.
        EXPECT_EQ(it == decoded.cend() ? std::nullopt : std::optional(*it), c.record) << c.name;
    }
    // Reading a single row reports the same defect by throwing instead of leaving it out.
    EXPECT_THROW(blockingWait(store.getCodableValue<LowOCRVisualDescriptionRecord>(QStringLiteral("no failureCount"), kTable)),
                 RecordDecodingError);
    // A missing key stays unset and is not read as false, so the two states can be told apart.
    EXPECT_FALSE(decoded.value(QStringLiteral("bare")).metadataRefreshPending.has_value());
}

TEST(LowOCRVisualDescriptionRecord, MatchesOnlyTheCurrentModelAndTwoPieceHashOfTheCurrentSettings) {
    struct Case {
        const char* name;
        QString modelID;
        QString inputHash;
        bool matches;
    };
    const QString model = LowOCRVisualDescriptionRecord::currentModelID;
    // The input hash is split at ":" and must give exactly two pieces, the first equal to the
    // settings hash. "5e77:" gives "5e77" and an empty piece and passes; "5e77" gives one piece
    // and "5e77:c:d" three, and both fail. The model is compared with regard to letter case.
    const Case cases[] = {
        {"current", model, kHash + QStringLiteral(":c"), true},
        {"empty content hash", model, kHash + QStringLiteral(":"), true},
        {"one piece", model, kHash, false},
        {"three pieces", model, kHash + QStringLiteral(":c:d"), false},
        {"empty first piece", model, QStringLiteral(":") + kHash, false},
        {"other settings", model, QStringLiteral("0ld:c"), false},
        {"model in other letter case", QStringLiteral("lfm2.5-vl-450m"), kHash + QStringLiteral(":c"), false},
    };
    for (const Case& c : cases) {
        LowOCRVisualDescriptionRecord record;
        record.modelID = c.modelID;
        record.inputHash = c.inputHash;
        EXPECT_EQ(record.matchesCurrentSettings(kHash), c.matches) << c.name;
    }

    const auto tombstone = LowOCRVisualDescriptionRecord::metadataRefreshTombstone(kHash);
    // The tombstone's input hash is "5e77:metadata-refresh-tombstone", which also has two pieces,
    // so it passes for these settings and fails for others.
    EXPECT_TRUE(tombstone.matchesCurrentSettings(kHash));
    EXPECT_FALSE(tombstone.matchesCurrentSettings(QStringLiteral("0ld")));
    EXPECT_TRUE(tombstone.isWithdrawn());
    // Each copy changes one field: a failure reason, or a cleared pending flag, is enough to end
    // the withdrawn state.
    auto failure = tombstone;
    failure.failureReason = Reason::genericOnly;
    EXPECT_FALSE(failure.isWithdrawn());
    auto refreshed = tombstone;
    refreshed.metadataRefreshPending.reset();
    EXPECT_FALSE(refreshed.isWithdrawn());
}

TEST(LowOCRVisualDescriptionFailureReason, TenReasonsInFixedOrderWithRawValuesAndLabels) {
    // The position in this table is also the numeric value of the reason, so the order counts as
    // much as the texts.
    const std::pair<const char*, const char*> expected[] = {
        {"generation_error", "Generation error"},       {"empty_output", "Empty or incomplete output"},
        {"missing_result", "Missing worker result"},    {"generic_only", "Generic-only output"},
        {"prompt_echo", "Prompt echo"},                 {"format_violation", "Invalid response format"},
        {"displayed_text_copy", "Displayed-text copy"}, {"repetitive_output", "Repetitive output"},
        {"garbled_output", "Garbled output"},           {"worker_failure", "Worker failure"},
    };
    // Stops the test on a mismatch, because the loop indexes both arrays with one bound.
    ASSERT_EQ(std::size(allLowOCRVisualDescriptionFailureReasons), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Reason reason = allLowOCRVisualDescriptionFailureReasons[i];
        EXPECT_EQ(int(reason), int(i));
        EXPECT_EQ(rawValue(reason), QString::fromLatin1(expected[i].first));
        EXPECT_EQ(label(reason), QString::fromLatin1(expected[i].second));
        EXPECT_EQ(lowOCRVisualDescriptionFailureReason(rawValue(reason)), reason);
        // Labels are for display only and must not parse back; otherwise a row holding a label
        // would be accepted.
        EXPECT_EQ(lowOCRVisualDescriptionFailureReason(label(reason)), std::nullopt);
    }
    // Parsing respects letter case, and an empty string is no reason either.
    EXPECT_EQ(lowOCRVisualDescriptionFailureReason(QStringLiteral("PROMPT_ECHO")), std::nullopt);
    EXPECT_EQ(lowOCRVisualDescriptionFailureReason(QString()), std::nullopt);
}

} // namespace
