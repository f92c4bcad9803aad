/*
 * Times two operations on synthetic logs in a temporary folder: reading a log's redacted tail and
 * exporting the diagnostics archive. Each benchmark writes its log first and then builds a service
 * over the same Logs folder, so the two helpers must agree on that path. Both steps come before
 * the timed loop.
 */
#include "logging/LogExportService.h"
#include "logging/LogPrivacyRedactor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using glimmerdeck::LogExportService;

namespace {

// A support log of `megabytes` MiB where one line in a hundred is an error.
QString writeLog(const QTemporaryDir& folder, int megabytes) {
    const QString path = folder.filePath(QStringLiteral("Logs/glimmerdeck-support-2026-12-16.log"));
    QDir().mkpath(folder.filePath(QStringLiteral("Logs")));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    const QByteArray info = "[2026-12-16T09:00:00.000Z] [INFO] [library] Processed batch 12 of 40: 64 assets in 1.8 s\n";
    const QByteArray error =
        "[2026-12-16T09:00:01.000Z] [ERROR] [library] Failed to open \"/home/jane/Pictures/shot.png\" [Store.cpp:12]\n";
    qint64 written = 0;
    for (int line = 0; written < qint64(megabytes) << 20; ++line) written += file.write(line % 100 == 0 ? error : info);
    return path;
}

LogExportService makeService(const QTemporaryDir& folder) {
    LogExportService::Dependencies dependencies;
    dependencies.logsDirectory = folder.filePath(QStringLiteral("Logs"));
    // The path is captured by value, so the callback holds no reference to `folder`.
    dependencies.temporaryDirectory = [path = folder.path()] { return path; };
    dependencies.redact = [](const QString& text) { return glimmerdeck::LogPrivacyRedactor::redact(text); };
    dependencies.now = [] { return QDateTime::currentDateTime(); };
    return LogExportService(dependencies);
}

// Reading a log is bounded by its last 5 MiB, whatever the file's size.
void BM_ReadRedactedTail(benchmark::State& state) {
    QTemporaryDir folder;
    const QString log = writeLog(folder, static_cast<int>(state.range(0)));
    const LogExportService service = makeService(folder);
    for (auto _ : state) benchmark::DoNotOptimize(service.readRedactedTail(log));
}
// 1 MiB lies below the tail limit and 20 MiB far above it, so the 5 and 20 figures should come out
// close.
BENCHMARK(BM_ReadRedactedTail)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

// The whole export of one runaway log, zip run included.
void BM_ExportDiagnosticsArchive(benchmark::State& state) {
    QTemporaryDir folder;
    writeLog(folder, 20);
    const LogExportService service = makeService(folder);
    for (auto _ : state) benchmark::DoNotOptimize(service.exportDiagnosticsArchive(folder.path()));
}
BENCHMARK(BM_ExportDiagnosticsArchive)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
