#include "ResidentMemory.h"

#include "core/AppPaths.h"
#include "core/AsyncKit.h"
#include "logging/FileUtils.h"
#include "models/ModelArtifactDownloader.h"
#include "support/FakeModelHub.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace glimmerdeck;
using namespace glimmerdeck::models;

namespace {

constexpr qint64 kMiB = 1 << 20;
constexpr qint64 kFileBytes = 512 * kMiB;

// A 512 MiB model file of random bytes in the large-file store of a fake model hub on loopback; built
// once for the process.
struct Published {
    QTemporaryDir work{QDir::currentPath() + QStringLiteral("/model-download-bench-XXXXXX")};
    test::FakeModelHub hub;
    ModelFileDownloadRequest request;

    Published() {
        const QString repo = QStringLiteral("bench/model");
        const QString revision = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        QByteArray bytes(kFileBytes, Qt::Uninitialized);
        std::mt19937_64 random(7);
        std::vector<std::uint64_t> chunk(kMiB / 8);
        for (qint64 offset = 0; offset < kFileBytes; offset += kMiB) {
            for (auto& v : chunk) v = random();
            std::memcpy(bytes.data() + offset, chunk.data(), kMiB);
        }
        hub.addFile(repo, revision, QStringLiteral("model.gguf"), bytes, /*lfs*/ true);
        request.url = QUrl(hub.fileUrl(repo, revision, QStringLiteral("model.gguf")));
        request.size = bytes.size();
        request.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        const QString models = work.filePath(QStringLiteral("root/Models"));
        QDir().mkpath(models);
        request.destination = models + QStringLiteral("/model.gguf");
    }
};

Published& published() {
    static auto* instance = new Published;
    return *instance;
}

// The in-memory reference: SHA-256 of a buffer already in memory.
void BM_Sha256InMemory(benchmark::State& state) {
    QByteArray buffer(64 * kMiB, '\0');
    std::mt19937 random(3);
    for (auto& c : buffer) c = static_cast<char>(random());
    for (auto _ : state) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (qint64 offset = 0; offset < buffer.size(); offset += kMiB) hash.addData(QByteArrayView(buffer.constData() + offset, kMiB));
        benchmark::DoNotOptimize(hash.result());
    }
    state.SetBytesProcessed(state.iterations() * buffer.size());
}
BENCHMARK(BM_Sha256InMemory)->Unit(benchmark::kMillisecond);

// One file fetched over loopback, streamed into its partial file and hashed as it arrives, then
// renamed into place: the whole call is timed. Resident growth is the peak resident set of the call
// above the resident set before it (the served bytes are in memory before either).
void BM_ModelFileDownload(benchmark::State& state) {
    Published& source = published();
    ModelArtifactDownloader::Configuration configuration;
    configuration.allowLoopbackHttp = true;
    auto fileUtils = std::make_shared<FileUtils>(AppPaths::underRoot(source.work.filePath(QStringLiteral("root"))));
    ModelArtifactDownloader downloader(fileUtils, configuration);
    qint64 growth = 0;
    for (auto _ : state) {
        // A destination that is already the file is not fetched again.
        QFile::remove(source.request.destination);
        const qint64 before = bench::processStatusBytes("VmRSS");
        bench::resetPeakResident();
        const auto start = std::chrono::steady_clock::now();
        blockingWait(downloader.downloadFile(source.request, {}));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        growth = std::max(growth, bench::processStatusBytes("VmHWM") - before);
    }
    // The hub outlives the run (its thread is not stopped at exit), and with it its folder.
    QFile::remove(source.request.destination);
    state.SetBytesProcessed(state.iterations() * kFileBytes);
    state.counters["resident_growth_MiB"] = static_cast<double>(growth) / kMiB;
}
BENCHMARK(BM_ModelFileDownload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
