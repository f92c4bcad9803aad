#pragma once

#include "assistant/SearchMatchInfo.h"
#include "library/ScreenshotSource.h"

#include <QList>
#include <QString>

#include <optional>

namespace glimmerdeck::assistant {

// One matching screenshot inside a strict text search; never handed to callers.
struct TextSearchCandidate {
    library::ScreenshotSource asset;
    std::optional<QString> ocrText; // only when the caller asked for recognised text
    std::optional<QString> description;
    double score = 0;
    int tier = 0;
    SearchMatchInfo matchInfo;
    int inputOrder = 0; // position in the filtered library list; the last tie-break
};

// The candidate order, total: higher tier, then higher score, then earlier in the library.
bool precedesInTextSearch(const TextSearchCandidate& a, const TextSearchCandidate& b);

// The best `limit` candidates offered so far, in memory proportional to `limit`, whatever order they
// arrive in. Not thread-safe: one task drives it.
class TextSearchShortlist {
public:
    explicit TextSearchShortlist(int limit);

    void offer(TextSearchCandidate candidate);
    // The kept candidates in candidate order.
    QList<TextSearchCandidate> takeOrdered();

private:
    qsizetype m_limit;
    QList<TextSearchCandidate> m_candidates;
};

} // namespace glimmerdeck::assistant
