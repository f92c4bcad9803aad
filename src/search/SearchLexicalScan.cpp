/*
 * Builds per-asset scan records and scores query terms against them, splitting both jobs into
 * chunks that run on the pool. The jobs are started in one loop and awaited in a second, so chunks
 * can run side by side while the calling coroutine merges their results in start order without
 * locks. Terms go through makeLexicalQueryContext and records through makeLexicalHaystack, which
 * normalise and tokenise alike, before scoreLexicalRecord compares them.
 */
#include "search/SearchLexicalScan.h"

#include "core/AsyncKit.h"
#include "search/LexicalScoring.h"
#include "search/SearchLexicalQueryContext.h"
#include "search/TextMatchClassifier.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace glimmerdeck::search {

namespace {

// Consecutive chunks of the list, each at most kLexicalScanChunkSize long.
template <typename T> QList<QList<T>> chunksOf(const QList<T>& items) {
    QList<QList<T>> chunks;
    // 600 items give chunks starting at 0, 256 and 512, the last one 88 long. An empty list gives
    // no chunks and so no jobs.
    for (qsizetype start = 0; start < items.size(); start += kLexicalScanChunkSize)
        chunks.append(items.mid(start, kLexicalScanChunkSize));
    return chunks;
}

// One chunk's result. The offset is the position of its first record in the whole list, and
// hitsByTerm has a list for each query, even without hits, so that its indices line up with the
// terms.
struct ChunkHits {
    qsizetype offset = 0;
    QList<QList<SearchLexicalScanHit>> hitsByTerm;
};

} // namespace

SearchLexicalScanRecord buildLexicalScanRecord(const SearchLexicalScanBuildInput& input) {
    // Just the presence of the optionals is tested: a cached text or token set that is present but
    // empty is still reused.
    const bool reusesCachedText = input.ocrText && input.cachedNormalizedOCRText && input.cachedOCRTokens;
    SearchLexicalScanRecord record;
    record.description = input.infoText;
    // The recognised text is withheld when the cached halves are used, which saves normalising and
    // tokenising a result that would be overwritten below.
    record.haystack = makeLexicalHaystack(reusesCachedText ? std::nullopt : input.ocrText, input.supplementalText);
    if (reusesCachedText) {
        record.haystack.normalizedOCRText = *input.cachedNormalizedOCRText;
        record.haystack.ocrTokens = *input.cachedOCRTokens;
    }
    return record;
}

QCoro::Task<QHash<QString, SearchLexicalScanRecord>> buildLexicalScanRecords(QList<SearchLexicalScanBuildInput> inputs) {
    std::vector<QCoro::Task<QList<std::pair<QString, SearchLexicalScanRecord>>>> jobs;
    for (auto& chunk : chunksOf(inputs)) {
        jobs.push_back(runOn(Executor::pool(), [chunk = std::move(chunk)] {
            QList<std::pair<QString, SearchLexicalScanRecord>> built;
            built.reserve(chunk.size());
            for (const auto& input : chunk) built.append({input.assetID, buildLexicalScanRecord(input)});
            return built;
        }));
    }
    QHash<QString, SearchLexicalScanRecord> records;
    records.reserve(inputs.size());
    for (auto& job : jobs) {
        auto built = co_await std::move(job);
        // If an asset id occurs twice, the later input's record wins, since insert replaces and
        // the jobs are awaited in input order.
        for (auto& [assetID, record] : built) records.insert(assetID, std::move(record));
    }
    co_return records;
}

QCoro::Task<QList<QList<SearchLexicalScanHit>>> scanLexicalRecords(QStringList terms,
                                                                   QList<SearchLexicalScanRecord> records, int limit) {
    // Each term compiled once and shared read-only by the chunk tasks.
    auto queries = std::make_shared<std::vector<TextMatchClassifier>>();
    for (const QString& term : terms) {
        const SearchLexicalQueryContext context = makeLexicalQueryContext(term);
        queries->emplace_back(context.normalizedQuery, context.queryTokens, context.requiresExactIdentifierMatch,
                              context.informativeTokens);
    }

    std::vector<QCoro::Task<ChunkHits>> jobs;
    qsizetype offset = 0;
    for (auto& chunk : chunksOf(records)) {
        // Taken before the chunk is moved into its task, because the offset is advanced by it
        // afterwards.
        const qsizetype chunkSize = chunk.size();
        jobs.push_back(runOn(Executor::pool(), [queries, offset, chunk = std::move(chunk)] {
            ChunkHits result{offset, {}};
            for (const TextMatchClassifier& query : *queries) {
                QList<SearchLexicalScanHit> hits;
                if (!query.normalizedQuery().isEmpty()) {
                    for (qsizetype i = 0; i < chunk.size(); ++i) {
                        const LexicalScore score = scoreLexicalRecord(query, chunk[i].haystack);
                        // The index counts over the whole list: record 5 of the chunk at offset
                        // 256 is reported as 261.
                        if (score.score > 0) hits.append({static_cast<int>(offset + i), score.score, score.tier});
                    }
                }
                // Appended even for a term that normalised to nothing, which keeps the terms after
                // it at their own index.
                result.hitsByTerm.append(std::move(hits));
            }
            return result;
        }));
        offset += chunkSize;
    }

    // Awaited in start order, so the chunks arrive sorted by offset.
    QList<QList<SearchLexicalScanHit>> hitsByTerm(static_cast<qsizetype>(queries->size()));
    for (auto& job : jobs) {
        ChunkHits chunk = co_await std::move(job);
        for (qsizetype term = 0; term < hitsByTerm.size(); ++term) hitsByTerm[term].append(chunk.hitsByTerm[term]);
    }
    for (auto& hits : hitsByTerm) {
        std::stable_sort(hits.begin(), hits.end(), [](const SearchLexicalScanHit& a, const SearchLexicalScanHit& b) {
            // Tier outranks score, so tier 2 with 0.1 comes before tier 1 with 0.9.
            if (a.tier != b.tier) return a.tier > b.tier;
            if (a.score != b.score) return a.score > b.score;
            return a.index < b.index;
        });
        // A negative limit counts as 0 and empties the list; one above the number of hits keeps
        // them all.
        hits.resize(std::clamp<qsizetype>(limit, 0, hits.size()));
    }
    co_return hitsByTerm;
}

} // namespace glimmerdeck::search
