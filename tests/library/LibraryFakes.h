#pragma once

#include "library/LibraryServiceHooks.h"
#include "library/SQLiteCacheService.h"
#include "core/AsyncKit.h"
#include "support/TempRoot.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <vector>

namespace glimmerdeck::library::test {

// Looks at (and tampers with) the store's file through a connection of its own.
class DatabaseProbe {
public:
    explicit DatabaseProbe(const QString& path) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(m_db, 2000);
    }
    ~DatabaseProbe() { sqlite3_close_v2(m_db); }
    DatabaseProbe(const DatabaseProbe&) = delete;
    DatabaseProbe& operator=(const DatabaseProbe&) = delete;

    // Every row as "col|col|…", NULL as "∅"; sorted, so tests compare sets of rows.
    QStringList rows(const QString& sql) const {
        QStringList out;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr), SQLITE_OK) << sql.toStdString();
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            QStringList cells;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                cells.append(t ? QString::fromUtf8(t) : QStringLiteral("∅"));
            }
            out.append(cells.join(QLatin1Char('|')));
        }
        sqlite3_finalize(st);
        out.sort();
        return out;
    }
    int count(const QString& table) const { return rows(QStringLiteral("SELECT count(*) FROM ") + table).value(0).toInt(); }
    void exec(const QString& sql) const {
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "") << " in " << sql.toStdString();
        sqlite3_free(message);
    }

private:
    sqlite3* m_db = nullptr;
};

// The vector store and semantic search: refuses the assets in `failing` until told otherwise.
class FakeVectorIndex : public VectorIndexDeletion {
public:
    QSet<QString> failing;
    QStringList textDeletes, visualDeletes;

    QCoro::Task<bool> deleteTextEmbedding(QString assetId) override {
        textDeletes.append(assetId);
        co_return !failing.contains(assetId);
    }
    QCoro::Task<bool> deleteVisualEmbedding(QString assetId) override {
        visualDeletes.append(assetId);
        co_return !failing.contains(assetId);
    }
};

// Recognised text kept in ocr_cache of the same store, as the real service keeps it. A screenshot
// with a row is not recognised again; otherwise recognition ends as `outcome` says, and only a
// recognised screenshot gets `text` as its row.
class FakeTextRecognition : public TextRecognitionCache {
public:
    explicit FakeTextRecognition(SQLiteCacheService& store) : m_store(store) {}
    QStringList recognized, removed;
    int clears = 0;
    TextRecognitionOutcome outcome = TextRecognitionOutcome::recognized;
    QString text = QStringLiteral("text");

    QCoro::Task<TextRecognitionOutcome> recognizeAndCacheIfNeeded(ScreenshotSource source, QImage) override {
        recognized.append(source.id());
        const auto row = co_await m_store.getString(source.id(), QStringLiteral("ocr_cache"));
        if (row) co_return TextRecognitionOutcome::alreadyCached;
        if (outcome == TextRecognitionOutcome::recognized) co_await m_store.setString(text, source.id(), QStringLiteral("ocr_cache"));
        co_return outcome;
    }
    QCoro::Task<QHash<QString, QString>> cachedTexts(QStringList assetIds) override {
        co_return co_await m_store.getStrings(assetIds, QStringLiteral("ocr_cache"));
    }
    QCoro::Task<> removeCachedText(QString assetId) override {
        removed.append(assetId);
        co_await m_store.deleteValue(assetId, QStringLiteral("ocr_cache"));
    }
    QCoro::Task<> clearAllCachedText() override {
        ++clears;
        co_await m_store.deleteAll(QStringLiteral("ocr_cache"));
    }

private:
    SQLiteCacheService& m_store;
};

class FakeCaptureContext : public CaptureContextStore {
public:
    QStringList captured, removed;
    QCoro::Task<> captureContext(QString assetId, std::optional<QDateTime>) override {
        captured.append(assetId);
        co_return;
    }
    QCoro::Task<> removeContext(QString assetId) override {
        removed.append(assetId);
        co_return;
    }
};

class FakeVisualDescriptions : public VisualDescriptionRevisions {
public:
    QString digest = QStringLiteral("d1gest");
    QStringList revised;
    QCoro::Task<> noteAssetRevision(QString assetId) override {
        revised.append(assetId);
        co_return;
    }
    QString settingsDigest() const override { return digest; }
};

// A fresh cache store on a real file in the test's temporary root, with a side connection to look at it.
class CacheStoreTest : public glimmerdeck::test::TempRootTest {
protected:
    QString dbPath() const { return path(QStringLiteral("support/screenshot_cache.sqlite")); }
    void SetUp() override {
        TempRootTest::SetUp();
        store = std::make_unique<SQLiteCacheService>(dbPath());
        blockingWait(store->ensureInitialized());
        probe = std::make_unique<DatabaseProbe>(dbPath());
    }
    void TearDown() override {
        probe.reset();
        store.reset();
        TempRootTest::TearDown();
    }
    std::unique_ptr<SQLiteCacheService> store;
    std::unique_ptr<DatabaseProbe> probe;
};

} // namespace glimmerdeck::library::test
