/*
 * Combines ranked hit lists into one result list for each of two search modes, leaving the input
 * lists untouched. Hybrid mode folds three lists into one entry per asset id, sorts the entries by
 * tier, score and first appearance, and cuts the list to the limit. Semantic mode sorts nothing
 * but the strong text matches, which it puts in front of the other hits. Since each later list
 * blends with or adds to the score already there, the order in which hybrid mode folds the lists
 * in affects the scores.
 */
#include "assistant/HybridSearchMerge.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace glimmerdeck::assistant {

namespace {

constexpr double semanticWeight = 1.2;
constexpr double mergedShareOfOCR = 0.6;
constexpr double ocrShare = 0.4;
constexpr double visualWeight = 0.25;
constexpr int exactTextTier = 6;

// Collects one entry per asset id. The map and the list grow together, so a stored position is
// both the entry's index and its first-seen rank; reordering the list before take() would break
// the lookup.
class HybridMerge {
public:
    // Sets the entry of the hit's asset to what `merge` makes of the current entry (none when the
    // asset is new) and the hit; a new asset takes the next first-seen position.
    template <typename Merge> void add(const ScreenshotSearchResult& hit, Merge merge) {
        const QString id = hit.asset.id();
        const auto found = m_positionById.constFind(id);
        if (found == m_positionById.cend()) {
            const int position = static_cast<int>(m_entries.size());
            m_positionById.insert(id, position);
            m_entries.append({merge(nullptr, hit), position});
        } else {
            // The merge reads the old entry through the pointer and returns a new value, so the
            // old entry is overwritten only once the merge is done with it.
            ScreenshotSearchResult& entry = m_entries[*found].result;
            entry = merge(&entry, hit);
        }
    }

    // Ends the use of the object: the list is emptied while the id map keeps its positions, so no
    // add() may follow.
    QList<HybridSearchEntry> take() { return std::exchange(m_entries, {}); }

private:
    QHash<QString, int> m_positionById;
    QList<HybridSearchEntry> m_entries; // indexed by first-seen position
};

} // namespace

// Each entry has its own first-seen position, so two entries with equal tier and score still have
// a fixed order and std::sort, which is not stable, gives repeatable results.
bool hybridOrder(const HybridSearchEntry& a, const HybridSearchEntry& b) {
    if (a.result.lexicalTier != b.result.lexicalTier) return a.result.lexicalTier > b.result.lexicalTier;
    if (a.result.score != b.result.score) return a.result.score > b.result.score;
    return a.firstSeen < b.firstSeen;
}

QList<ScreenshotSearchResult> mergeHybridResults(const QList<ScreenshotSearchResult>& semantic,
                                                 const QList<ScreenshotSearchResult>& ocr,
                                                 const QList<ScreenshotSearchResult>& visual, int limit) {
    HybridMerge merge;
    for (const ScreenshotSearchResult& hit : semantic) {
        // The current entry is ignored, so a second semantic hit of the same asset would replace
        // the first but keep its position. A score of 0.8 becomes 0.96.
        merge.add(hit, [](const ScreenshotSearchResult*, ScreenshotSearchResult record) {
            record.score *= semanticWeight;
            return record;
        });
    }
    for (const ScreenshotSearchResult& hit : ocr) {
        merge.add(hit, [](const ScreenshotSearchResult* entry, ScreenshotSearchResult record) {
            // The OCR record replaces the entry's other fields; only score and tier take the old
            // entry into account. A merged 0.96 and an OCR score of 1.5 give 0.576 + 0.6 = 1.176.
            // An asset new to the merge keeps its OCR score unweighted.
            if (entry) {
                record.score = mergedShareOfOCR * entry->score + ocrShare * record.score;
                record.lexicalTier = std::max(entry->lexicalTier, record.lexicalTier);
            }
            return record;
        });
    }
    for (const ScreenshotSearchResult& hit : visual) {
        merge.add(hit, [](const ScreenshotSearchResult* entry, ScreenshotSearchResult record) {
            if (!entry) {
                record.score *= visualWeight;
                return record;
            }
            // Here the existing entry is the base, so its other fields survive and the visual hit
            // can only change score and tier. An entry at 1.176 with a visual score of 0.4 ends at
            // 1.276.
            ScreenshotSearchResult merged = *entry;
            merged.score = entry->score + visualWeight * record.score;
            merged.lexicalTier = std::max(entry->lexicalTier, record.lexicalTier);
            return merged;
        });
    }
    QList<HybridSearchEntry> entries = merge.take();
    std::sort(entries.begin(), entries.end(), hybridOrder);
    QList<ScreenshotSearchResult> results;
    // A zero or negative limit gives an empty list, and a limit beyond the number of entries
    // returns them all.
    const qsizetype kept = std::clamp<qsizetype>(limit, 0, entries.size());
    results.reserve(kept);
    for (qsizetype i = 0; i < kept; ++i) results.append(std::move(entries[i].result));
    return results;
}

QList<ScreenshotSearchResult> leadWithExactTextMatches(const QList<ScreenshotSearchResult>& semantic,
                                                       const QList<ScreenshotSearchResult>& lexical, int limit) {
    QList<ScreenshotSearchResult> exact;
    QList<ScreenshotSearchResult> others;
    QSet<QString> taken;
    for (const ScreenshotSearchResult& hit : semantic) {
        // Ids of weaker semantic hits are recorded too, so a lexical record cannot bring the same
        // asset in a second time.
        taken.insert(hit.asset.id());
        (hit.lexicalTier >= exactTextTier ? exact : others).append(hit);
    }
    // A semantic record of the same screenshot already carries its text score and its rank.
    for (const ScreenshotSearchResult& hit : lexical) {
        if (hit.lexicalTier >= exactTextTier && !taken.contains(hit.asset.id())) {
            taken.insert(hit.asset.id());
            exact.append(hit);
        }
    }
    // The sort must be stable: with equal scores, semantic hits stay ahead of lexical ones and
    // each group keeps its rank order.
    std::stable_sort(exact.begin(), exact.end(),
                     [](const ScreenshotSearchResult& a, const ScreenshotSearchResult& b) { return a.score > b.score; });
    QList<ScreenshotSearchResult> results = std::move(exact);
    results.append(others);
    return results.first(std::clamp<qsizetype>(limit, 0, results.size()));
}

} // namespace glimmerdeck::assistant
