#include "IdleMachineServices.h"

#include "core/AsyncKit.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <utility>

namespace {

using namespace glimmerdeck;
using namespace glimmerdeck::processing;

// A library of 100,000 screenshots, one in ten from Photos, as the stores report it at launch: a few
// lack a text embedding, a SigLIP 2 embedding, a durable fingerprint or their processed marker (which
// the rebuild restores).
class LibraryCatalog final : public SearchIndexCatalogProviding {
public:
    explicit LibraryCatalog(int count) {
        m_snapshot.canProcessSemanticEmbeddings = m_snapshot.canProcessVisualEmbeddings = true;
        m_snapshot.semanticCatalogAvailable = m_snapshot.visualCatalogAvailable = m_snapshot.sqliteCatalogsAvailable = true;
        for (int i = 0; i < count; ++i) {
            const QString id = i % 10 == 0 ? QStringLiteral("photos://%1/L0/001").arg(i)
                                           : QStringLiteral("/home/user/Pictures/Screenshots/Screenshot %1.png").arg(i);
            if (i % 100 != 1) m_snapshot.semanticIDs.insert(id);
            if (i % 50 != 2) m_snapshot.visualIDs.insert(id);
            m_snapshot.ocrIDs.insert(id);
            m_snapshot.semanticDocumentIDs.insert(id);
            if (i % 20 != 3) m_snapshot.queryIDs.insert(id);
            if (i % 100 != 4) m_snapshot.fingerprintIDs.insert(id);
        }
    }
    // A launch reads fresh sets that nothing else holds; a copy sharing the library's sets would be
    // detached by the first write to it, a cost no launch has. Made before each timed pass.
    void prepareSnapshot() {
        m_next = m_snapshot;
        for (QSet<QString>* ids : {&m_next.semanticIDs, &m_next.visualIDs, &m_next.ocrIDs, &m_next.semanticDocumentIDs,
                                   &m_next.queryIDs, &m_next.fingerprintIDs}) {
            ids->detach();
        }
    }
    QCoro::Task<SearchIndexCatalogSnapshot> catalogSnapshot() override { co_return std::move(m_next); }
    QCoro::Task<library::PersistentIDCatalogSnapshot> fingerprintCatalogSnapshot() override {
        co_return library::PersistentIDCatalogSnapshot{m_snapshot.fingerprintIDs, true};
    }
    QCoro::Task<QSet<QString>> rebuildProcessingMarkers(QStringList assetIds) override {
        co_return QSet<QString>(assetIds.cbegin(), assetIds.cend());
    }

private:
    SearchIndexCatalogSnapshot m_snapshot;
    SearchIndexCatalogSnapshot m_next;
};

// The whole pass over stores that answer at once: what is left is the set algebra over 100,000
// tracked ids and the ledger's new sets. Target: under 100 ms.
void BM_StartupReconciliation(benchmark::State& state) {
    QTemporaryDir dir;
    auto idle = std::make_shared<bench::IdleMachineServices>();
    auto ledger = std::make_shared<ScreenshotWorkLedger>();
    const auto catalog = std::make_shared<LibraryCatalog>(100'000);
    const auto machine = bench::makeIdleMachine(idle, ledger, catalog, dir.filePath(QStringLiteral("bench.ini")));
    // Stored flags that need no healing: nothing is written to the settings.
    machine->setInitialLoadComplete(true);
    for (auto _ : state) {
        state.PauseTiming();
        catalog->prepareSnapshot();
        // A launch starts from an empty ledger: the previous pass's sets are not freed inside the timing.
        ledger->processedAssetIDs = {};
        ledger->knownEmbeddingIDs = {};
        ledger->knownMetadataFingerprints = {};
        state.ResumeTiming();
        blockingWait(machine->reconcileStartupState());
        benchmark::DoNotOptimize(ledger->processedAssetIDs.size());
    }
    state.counters["processed"] = static_cast<double>(ledger->processedAssetIDs.size());
    state.counters["target_ms"] = 100;
}
BENCHMARK(BM_StartupReconciliation)->Unit(benchmark::kMillisecond);

} // namespace
