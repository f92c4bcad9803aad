#pragma once

#include "core/AsyncKit.h"
#include "support/EventLoopWait.h"
#include "support/TestGate.h"
#include "vectors/ChromaEmbeddingStore.h"
#include "vectors/EmbeddingBookkeeping.h"
#include "vectors/EmbeddingVectorEngine.h"

#include <QCoreApplication>
#include <QHash>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace glimmerdeck::test {

// Bookkeeping rows in memory. Saves can be held at a gate to let other operations run meanwhile;
// any kind of call can be made to fail.
class FakeBookkeeping final : public EmbeddingBookkeeping {
public:
    // Takes the gate under the lock but waits without it, since a mutex held across co_await would
    // block the very operations meant to run meanwhile. The start is counted before the wait, so
    // startedSaves() shows that a save has arrived even while it is held.
    QCoro::Task<> saveRow(EmbeddingKind kind, EmbeddingBookkeepingRow row) override {
        std::shared_ptr<TestGate> gate;
        {
            std::lock_guard lock(mutex);
            gate = pausedSaves;
            ++savesStarted;
        }
        if (gate) co_await gate->pass();
        std::lock_guard lock(mutex);
        // Read after the gate, so a test can still make a save fail while it is waiting there.
        if (failSaves) throw GlimmerdeckError(QStringLiteral("save failed"));
        rows(kind).insert(row.assetId, row);
    }
    QCoro::Task<bool> hasRow(EmbeddingKind kind, QString assetId) override {
        std::lock_guard lock(mutex);
        co_return rows(kind).contains(assetId);
    }
    QCoro::Task<> deleteRow(EmbeddingKind kind, QString assetId) override {
        std::lock_guard lock(mutex);
        rows(kind).remove(assetId);
        co_return;
    }
    QCoro::Task<QSet<QString>> visualRowAssetIds() override {
        std::lock_guard lock(mutex);
        QSet<QString> ids;
        for (auto it = visual.cbegin(); it != visual.cend(); ++it) ids.insert(it.key());
        co_return ids;
    }
    QCoro::Task<> deleteVisualRows(QSet<QString> assetIds) override {
        std::lock_guard lock(mutex);
        // Counts calls, not ids: a set of three ids adds one, and so does an empty set.
        ++batchDeletes;
        for (const auto& id : assetIds) visual.remove(id);
        co_return;
    }
    QCoro::Task<> deleteAllRows(EmbeddingKind kind) override {
        std::lock_guard lock(mutex);
        // Throws before clearing, so the text rows survive a failed clear. Visual rows are not
        // affected by this switch.
        if (kind == EmbeddingKind::text && failClearText) throw GlimmerdeckError(QStringLiteral("table busy"));
        rows(kind).clear();
        co_return;
    }

    // Holds every later save at a new gate until it is opened.
    std::shared_ptr<TestGate> pauseSaves() {
        std::lock_guard lock(mutex);
        pausedSaves = std::make_shared<TestGate>();
        return pausedSaves;
    }
    void resumeSaves() {
        std::shared_ptr<TestGate> gate;
        {
            std::lock_guard lock(mutex);
            gate = std::exchange(pausedSaves, nullptr);
        }
        // Opened after the mutex is released, because a resumed save locks the same mutex. Without
        // a pause there is no gate and nothing happens.
        if (gate) gate->open();
    }
    bool hasRowNow(EmbeddingKind kind, const QString& id) {
        std::lock_guard lock(mutex);
        return rows(kind).contains(id);
    }
    std::optional<EmbeddingBookkeepingRow> rowNow(EmbeddingKind kind, const QString& id) {
        std::lock_guard lock(mutex);
        if (!rows(kind).contains(id)) return std::nullopt;
        return rows(kind).value(id);
    }
    // Plants a row directly: no gate, no failure switch, and savesStarted stays as it was.
    void putRow(EmbeddingKind kind, const QString& id) {
        std::lock_guard lock(mutex);
        rows(kind).insert(id, EmbeddingBookkeepingRow{id, 4, 1.0, {}, 0});
    }
    int startedSaves() {
        std::lock_guard lock(mutex);
        return savesStarted;
    }

    // Guards the members below. The two failure flags are plain bools read under it, so hold it
    // when changing them while operations run on other threads.
    std::mutex mutex;
    QHash<QString, EmbeddingBookkeepingRow> text, visual;
    std::shared_ptr<TestGate> pausedSaves;
    int savesStarted = 0;
    int batchDeletes = 0;
    bool failSaves = false;
    bool failClearText = false;

private:
    // Call with the mutex held and drop the reference before releasing it. It takes no lock
    // itself, as std::mutex is not recursive.
    QHash<QString, EmbeddingBookkeepingRow>& rows(EmbeddingKind kind) { return kind == EmbeddingKind::text ? text : visual; }
};

// The real vector database with counted calls and failures on demand.
class InstrumentedEngine final : public LiveVectorEngine {
public:
    void open(const QString& folder) override {
        ++opens;
        LiveVectorEngine::open(folder);
    }
    void close() noexcept override {
        ++closes;
        LiveVectorEngine::close();
    }
    void upsert(const QString& collection, const std::vector<QString>& ids,
                const std::vector<std::vector<float>>& embeddings, const std::vector<QString>& documents) override {
        ++upserts;
        // The counter is already raised here, so failUpsertAt is 1-based: with 2, the first upsert
        // passes, the second throws and the third passes. Zero turns it off, while failUpserts
        // fails every call until reset.
        if (failUpserts || (failUpsertAt && upserts == failUpsertAt)) throw GlimmerdeckError(QStringLiteral("upsert failed"));
        LiveVectorEngine::upsert(collection, ids, embeddings, documents);
    }
    void remove(const QString& collection, const std::vector<QString>& ids) override {
        ++removes;
        if (failRemoveAt && removes == failRemoveAt) throw GlimmerdeckError(QStringLiteral("delete failed"));
        LiveVectorEngine::remove(collection, ids);
    }
    VectorQueryResult query(const QString& collection, const std::vector<std::vector<float>>& queries,
                            std::uint32_t resultCount, VectorInclude include) override {
        ++queries_;
        lastResultCount = resultCount;
        if (failQueryAt && queries_ == failQueryAt) throw GlimmerdeckError(QStringLiteral("query failed"));
        // An injected failure comes before the scripted reply. The reply is copied and stays set,
        // so it answers later queries too without touching the database.
        if (scriptedReply) return *scriptedReply;
        return LiveVectorEngine::query(collection, queries, resultCount, include);
    }
    VectorGetResult get(const QString& collection, const std::optional<std::vector<QString>>& ids,
                        std::optional<VectorInclude> include) override {
        if (failGets) throw GlimmerdeckError(QStringLiteral("get failed"));
        return LiveVectorEngine::get(collection, ids, include);
    }

    std::atomic<int> opens{0}, closes{0}, upserts{0}, removes{0}, queries_{0};
    std::atomic<std::uint32_t> lastResultCount{0};
    // These settings and scriptedReply are not atomic; set them before engine calls start on
    // another thread.
    int failUpsertAt = 0;
    int failRemoveAt = 0;
    int failQueryAt = 0;
    std::atomic<bool> failUpserts{false};
    std::atomic<bool> failGets{false};
    std::optional<VectorQueryResult> scriptedReply;
};

} // namespace glimmerdeck::test
