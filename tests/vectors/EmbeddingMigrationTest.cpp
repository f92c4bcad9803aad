#include "VectorsFakes.h"

#include "support/TempRoot.h"
#include "vectors/EmbeddingMigration.h"
#include "vectors/EmbeddingRecordIds.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

using namespace glimmerdeck;
using Ids = EmbeddingRecordIds;

namespace {

// The migration straight on a real vector database, with steps made to fail by number.
class EmbeddingMigrationSteps : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        open(QStringLiteral("chroma_data"));
    }
    // A fresh engine on an empty database in `folder`.
    void open(const QString& folder) {
        engine = std::make_unique<test::InstrumentedEngine>();
        engine->open(path(folder));
        engine->createCollection(Ids::textCollectionName());
        engine->createCollection(Ids::visualCollectionName);
    }
    // A text record and the tiles with these suffixes; the step counters start again afterwards.
    void seed(const QString& asset, bool text, const QStringList& suffixes) {
        if (text) engine->upsert(Ids::textCollectionName(), {asset}, {{1, 0, 0, 0}}, {QStringLiteral("doc")});
        for (const auto& s : suffixes)
            engine->upsert(Ids::visualCollectionName, {asset + Ids::recordSeparator + s}, {{0, 1, 0, float(s.size())}},
                          {s});
        engine->upserts = 0;
        engine->removes = 0;
    }
    // Every record id of the asset, text first, then tiles in id order.
    QStringList records(const QString& asset) {
        QStringList ids;
        for (const auto& id : engine->get(Ids::textCollectionName(), std::vector<QString>{asset}, VectorInclude{}).ids)
            ids << id;
        for (const auto& id : engine->get(Ids::visualCollectionName, std::nullopt, VectorInclude{}).ids)
            if (Ids::assetID(id) == asset) ids << id;
        return ids;
    }

    std::unique_ptr<test::InstrumentedEngine> engine;
};

TEST_F(EmbeddingMigrationSteps, AFailedStepIsUndoneAndItsOwnErrorComesBack) {
    struct Case {
        const char* name;
        int failUpsertAt;
        int failRemoveAt;
        QString error;
        bool rollbackFailed;
        int removes; // forward and backward
    };
    // Three writes (upserts 1 to 3), then three deletes (removes 1 to 3); the undo of a delete is
    // an upsert, the undo of a write a remove.
    const Case cases[] = {
        {"the first write fails", 1, 0, QStringLiteral("upsert failed"), false, 1},
        {"the second delete fails", 0, 2, QStringLiteral("delete failed"), false, 5},
        {"an undo fails as well: the others still run", 4, 2,
         QStringLiteral("Embedding migration rollback failed: upsert failed"), true, 5},
    };
    for (const auto& c : cases) {
        open(QString::fromLatin1(c.name));
        seed(QStringLiteral("old"), true, {QStringLiteral("t0"), QStringLiteral("t1")});
        const QStringList before = records(QStringLiteral("old"));
        engine->failUpsertAt = c.failUpsertAt;
        engine->failRemoveAt = c.failRemoveAt;
        try {
            EmbeddingMigration(*engine).run(QStringLiteral("old"), QStringLiteral("new"));
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EmbeddingMigrationError& e) {
            EXPECT_TRUE(c.rollbackFailed) << c.name;
            EXPECT_EQ(e.errorCase(), EmbeddingMigrationError::Case::rollbackFailed) << c.name;
            EXPECT_EQ(e.description(), c.error) << c.name;
        } catch (const GlimmerdeckError& e) {
            EXPECT_FALSE(c.rollbackFailed) << c.name;
            EXPECT_EQ(e.description(), c.error) << c.name;
        }
        EXPECT_EQ(engine->removes.load(), c.removes) << c.name;
        engine->failUpsertAt = 0;
        engine->failRemoveAt = 0;
        if (!c.rollbackFailed) {
            EXPECT_EQ(records(QStringLiteral("old")), before) << c.name;
            EXPECT_TRUE(records(QStringLiteral("new")).isEmpty()) << c.name;
        }
    }
}

// Only the tiles the source has can conflict: a destination tile under another suffix is kept.
TEST_F(EmbeddingMigrationSteps, TileDestinationConflicts) {
    seed(QStringLiteral("old"), false, {QStringLiteral("t0"), QStringLiteral("t1")});
    seed(QStringLiteral("taken"), false, {QStringLiteral("t1")});
    try {
        EmbeddingMigration(*engine).run(QStringLiteral("old"), QStringLiteral("taken"));
        ADD_FAILURE() << "no conflict";
    } catch (const EmbeddingMigrationError& e) {
        EXPECT_EQ(e.errorCase(), EmbeddingMigrationError::Case::destinationConflict);
    }
    EXPECT_EQ(engine->upserts.load(), 0);
    EXPECT_EQ(engine->removes.load(), 0);

    seed(QStringLiteral("other"), false, {QStringLiteral("t5")});
    EmbeddingMigration(*engine).run(QStringLiteral("old"), QStringLiteral("other"));
    const QString sep = Ids::recordSeparator;
    EXPECT_EQ(records(QStringLiteral("other")),
              (QStringList{QStringLiteral("other") + sep + QStringLiteral("t0"), QStringLiteral("other") + sep + QStringLiteral("t1"),
                           QStringLiteral("other") + sep + QStringLiteral("t5")}));
    EXPECT_TRUE(records(QStringLiteral("old")).isEmpty());
}

} // namespace
