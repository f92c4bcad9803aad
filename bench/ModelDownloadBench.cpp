#include "core/AppPaths.h"
#include "core/AsyncKit.h"
#include "logging/FileUtils.h"
#include "models/ModelArtifactDownloader.h"
#include "support/LoopbackHttpServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <string>

using namespace glimmerdeck;
using namespace glimmerdeck::models;

namespace {

constexpr qint64 kMiB = 1 << 20;
constexpr qint64 kArchiveBytes = 512 * kMiB;
constexpr int kParts = 3;

// Resident set and its peak, in bytes, from /proc/self/status.
qint64 statusValue(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1)) * 1024;
    return 0;
}

// Lets the peak resident set start again from the current one.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A 512 MiB .tar.gz (one incompressible file, packed with the system tar and gzip -1), served over
// loopback in three parts; built once for the process.
struct Published {
    QTemporaryDir work{QDir::currentPath() + QStringLiteral("/model-download-bench-XXXXXX")};
    test::LoopbackHttpServer server;
    ModelDownloadRequest request;

    Published() {
        const QString folder = work.filePath(QStringLiteral("src/Payload"));
        QDir().mkpath(folder);
        {
            QFile blob(folder + QStringLiteral("/model.gguf"));
            blob.open(QIODevice::WriteOnly);
            std::mt19937_64 random(7);
            std::vector<std::uint64_t> chunk(kMiB / 8);
            // Slightly less than the archive so that tar's and gzip's framing fill it up to 512 MiB.
            for (qint64 written = 0; written < kArchiveBytes - kMiB; written += kMiB) {
                for (auto& v : chunk) v = random();
                blob.write(reinterpret_cast<const char*>(chunk.data()), kMiB);
            }
        }
        const QString archivePath = work.filePath(QStringLiteral("archive.tar.gz"));
        QProcess tar;
        tar.start(QStringLiteral("/usr/bin/tar"), {QStringLiteral("-I"), QStringLiteral("gzip -1"), QStringLiteral("-cf"),
                                                   archivePath, QStringLiteral("-C"), work.filePath(QStringLiteral("src")),
                                                   QStringLiteral("Payload")});
        tar.waitForFinished(-1);
        QDir(work.filePath(QStringLiteral("src"))).removeRecursively();

        QFile archive(archivePath);
        archive.open(QIODevice::ReadOnly);
        const QByteArray bytes = archive.readAll();
        archive.close();
        QFile::remove(archivePath);
        const qint64 share = bytes.size() / kParts + 1;
        for (int i = 0; i < kParts; ++i) {
            const QByteArray path = "/models/bench/archive.tar.gz.part" + QByteArray::number(i);
            const QByteArray body = bytes.mid(i * share, share);
            server.setResponse(path, {200, body, {}, {}});
            request.parts.push_back({QUrl(server.baseUrl() + QString::fromLatin1(path)), body.size()});
        }
        request.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        request.archiveFolder = QStringLiteral("Payload");
        request.validate = [](const QString& folder) { return QFile::exists(folder + QStringLiteral("/model.gguf")); };
    }
    qint64 totalBytes() const {
        qint64 total = 0;
        for (const auto& part : request.parts) total += part.size;
        return total;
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

// Three parts fetched over loopback, streamed into the joined file and hashed as they arrive, until
// the digest has matched (the 0.92 report); the unpacking after it is not timed. Resident growth is
// the peak resident set of the whole call (unpacking included) above the resident set before it.
void BM_ModelArchiveDownload(benchmark::State& state) {
    Published& source = published();
    ModelArtifactDownloader::Configuration configuration;
    configuration.allowLoopbackHttp = true;
    const QString root = source.work.filePath(QStringLiteral("root"));
    auto fileUtils = std::make_shared<FileUtils>(AppPaths::underRoot(root));
    ModelArtifactDownloader downloader(fileUtils, configuration);
    auto request = source.request;
    request.destination = AppPaths::underRoot(root).dataDir() + QStringLiteral("/Models/Payload");
    qint64 growth = 0;
    for (auto _ : state) {
        const qint64 before = statusValue("VmRSS");
        resetPeakResident();
        std::atomic<std::int64_t> verifiedAt{0};
        const auto start = std::chrono::steady_clock::now();
        blockingWait(downloader.downloadArchive(request, [&](double fraction) {
            if (fraction >= 0.92 && verifiedAt == 0)
                verifiedAt = (std::chrono::steady_clock::now() - start).count();
        }));
        growth = std::max(growth, statusValue("VmHWM") - before);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::duration(verifiedAt.load())).count());
    }
    state.SetBytesProcessed(state.iterations() * source.totalBytes());
    state.counters["resident_growth_MiB"] = static_cast<double>(growth) / kMiB;
}
BENCHMARK(BM_ModelArchiveDownload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
