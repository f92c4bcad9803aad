#include "SyntheticScreenText.h"
#include "assistant/MCPToolRegistry.h"
#include "assistant/ScreenshotToolResultJson.h"
#include "assistant/SensitiveStringRedaction.h"
#include "logging/PrivacyFilterService.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace glimmerdeck;
using namespace glimmerdeck::assistant;
using glimmerdeck::bench::SyntheticScreenText;

namespace {

using Clock = std::chrono::steady_clock;

constexpr qsizetype kTextLength = 2'000;
constexpr double kGoalRatio = 1.5;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Search results as the search tool answers them: 2,000 characters of recognised text each, a
// description, a snippet and the fixed texts; every tenth text carries a key and a card number, so
// the redaction has something to replace.
QList<ScreenshotServiceSearchResult> searchResults(int count) {
    SyntheticScreenText generator(61);
    QList<ScreenshotServiceSearchResult> results;
    for (int i = 0; i < count; ++i) {
        QString text;
        while (text.size() < kTextLength) text += generator.nextText();
        if (i % 10 == 0) text.prepend(QStringLiteral("api_key=AbCdEf123456 card 4111 1111 1111 1111\n"));
        text.truncate(kTextLength);
        ScreenshotServiceSearchResult result;
        result.filename = QStringLiteral("Screenshot %1.png").arg(i);
        result.description = generator.nextText().left(200);
        result.ocrText = text;
        result.score = 1.0 / (i + 1);
        result.createdAt = QStringLiteral("2024-05-01T09:30:00Z");
        result.appName = QStringLiteral("Browser");
        result.assetId = QStringLiteral("/home/user/Pictures/Screenshots/Screenshot %1.png").arg(i);
        result.instructions = screenshotOpenInstructions();
        result.sourceKind = QStringLiteral("folder");
        result.matchSource = QStringLiteral("ocr");
        result.matchSnippet = text.mid(100, 160);
        result.matchedTerms = {QStringLiteral("invoice"), QStringLiteral("total")};
        results.append(std::move(result));
    }
    return results;
}

// Every text of the results, as the redaction sees them.
QStringList textsOf(const QList<ScreenshotServiceSearchResult>& results) {
    QStringList texts;
    for (const ScreenshotServiceSearchResult& result : results) {
        texts << result.filename << *result.description << *result.ocrText << result.createdAt << *result.appName
              << result.assetId << result.instructions << *result.sourceKind << *result.matchSource
              << *result.matchSnippet << result.matchedTerms;
    }
    return texts;
}

// The reference beside the figure: the privacy filter alone over the same texts, redacting where it
// finds something.
double filterOnlyMs(const QStringList& texts) {
    const auto start = Clock::now();
    qsizetype length = 0;
    for (const QString& text : texts) {
        const std::vector<PrivacyFilterFinding> findings =
            PrivacyFilterService::detectFindings(text, PrivacyFilterService::credentialCategories());
        length += findings.empty() ? text.size() : PrivacyFilterService::redact(text, findings).size();
    }
    benchmark::DoNotOptimize(length);
    return millisecondsSince(start);
}

// What a search call costs after its handler: the records to JSON, redaction, the text and the
// structured content checked against the search envelope.
void toolResultConversion(benchmark::State& state) {
    const QList<ScreenshotServiceSearchResult> results = searchResults(int(state.range(0)));
    const QStringList texts = textsOf(results);
    MCPTool tool;
    tool.name = "screenshots_search";
    tool.outputSchema = searchEnvelopeSchema();
    tool.structuredContentBuilder = MCPTool::structuredContent("results");

    // The two are timed in turns, so that a busy machine weighs on both alike; the medians compare.
    std::vector<double> conversionMs;
    std::vector<double> referenceMs;
    std::size_t textBytes = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const mcp::ToolCallResult result =
            MCPToolRegistry::makeCallResult(tool, redactSensitiveStrings(toolResultJson(results)));
        const double elapsed = millisecondsSince(start);
        textBytes = std::get<mcp::TextContent>(result.content.front()).text.size();
        conversionMs.push_back(elapsed);
        state.SetIterationTime(elapsed / 1e3);
        referenceMs.push_back(filterOnlyMs(texts));
    }
    state.counters["text_kb"] = double(textBytes) / 1024;
    state.counters["median_ms"] = median(conversionMs);
    state.counters["filter_only_median_ms"] = median(referenceMs);
    state.counters["ratio"] = median(conversionMs) / median(referenceMs);
    state.counters["goal_ratio"] = kGoalRatio;
}

BENCHMARK(toolResultConversion)
    ->Name("BM_ToolResultConversion/hits")
    ->Arg(10)
    ->Arg(200)
    ->UseManualTime()
    ->Iterations(41)
    ->Unit(benchmark::kMillisecond);

} // namespace
