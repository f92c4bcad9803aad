/*
 * Times the redaction of a message with nothing private in it, of one that mixes several kinds of
 * private data, and the making of a token for a folder path. Comparing the first two shows what
 * the replacements add.
 */
#include "logging/LogPrivacyRedactor.h"

#include <QString>

#include <benchmark/benchmark.h>

using glimmerdeck::LogPrivacyRedactor;

namespace {

// Typical messages that pass the level filter: the redaction runs once for each.
const QString kPlain = QStringLiteral("Processed batch 12 of 40: 64 assets in 1.8 s, 3 retries");
// The quoted path contains spaces, and a link, a mail address and a key follow it, so one call
// meets them all.
const QString kSensitive = QStringLiteral(
    "Failed to open \"/home/jane/Pictures/Screenshots/Screenshot 2026-01-05 at 10.12.44.png\" for photos://AB12-CD/L0/001 "
    "(mail jane@example.com, key sk-abcdefghijklmnop1234)");

void BM_RedactPlainMessage(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LogPrivacyRedactor::redact(kPlain));
}
BENCHMARK(BM_RedactPlainMessage);

void BM_RedactSensitiveMessage(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LogPrivacyRedactor::redact(kSensitive));
}
BENCHMARK(BM_RedactSensitiveMessage);

void BM_StableToken(benchmark::State& state) {
    const QString folder = QStringLiteral("/home/jane/Pictures/Screenshots");
    for (auto _ : state) benchmark::DoNotOptimize(LogPrivacyRedactor::stableToken(folder, QStringLiteral("folder")));
}
BENCHMARK(BM_StableToken);

} // namespace
