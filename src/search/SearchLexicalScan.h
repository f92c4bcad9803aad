#pragma once

#include "search/SearchLexicalScanBuildInput.h"
#include "search/SearchLexicalScanHit.h"
#include "search/SearchLexicalScanRecord.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

namespace glimmerdeck::search {

// Records are built and scanned in chunks of this many, one pool task per chunk.
inline constexpr qsizetype kLexicalScanChunkSize = 256;

// One asset's record: the supplemental text normalised as the description; the recognised text
// normalised, or the cached lower-cased text and token set when both are there (never one cached
// half with one computed half); no recognised text without `ocrText`, whatever the caches hold.
SearchLexicalScanRecord buildLexicalScanRecord(const SearchLexicalScanBuildInput& input);

// The records of every input, keyed by asset id, built in parallel chunks on the pool.
QCoro::Task<QHash<QString, SearchLexicalScanRecord>> buildLexicalScanRecords(QList<SearchLexicalScanBuildInput> inputs);

// One list of hits per term, in term order: each term's hits ranked by tier, then score (higher
// first), then record position, and cut to `limit`. An empty term has no hits. All terms are
// scanned in one pass over the records, in parallel chunks on the pool.
QCoro::Task<QList<QList<SearchLexicalScanHit>>> scanLexicalRecords(QStringList terms,
                                                                   QList<SearchLexicalScanRecord> records, int limit);

} // namespace glimmerdeck::search
