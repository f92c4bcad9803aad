#include "search/SearchTokenIndex.h"

#include "core/ParallelChunks.h"

#include <algorithm>
#include <iterator>

namespace glimmerdeck::search {

namespace {
constexpr qsizetype kMinimumCorpusForDocumentFractions = 25;

// A token's assets while intersecting: its own postings, or the union built for a fragment.
struct TokenAssets {
    const PostingList* postings = nullptr;
    std::vector<std::uint32_t> assets;
    std::size_t size() const { return postings ? postings->size() : assets.size(); }
    bool contains(std::uint32_t asset) const {
        return postings ? postings->contains(asset) : std::binary_search(assets.begin(), assets.end(), asset);
    }
};
} // namespace

SearchTokenIndex::LookedUpTerms SearchTokenIndex::lookUpTerms(const QList<TextIndexUpdate>& updates,
                                                              bool parallel) const {
    LookedUpTerms result;
    // Sized here, not on the helpers: the lists stay as the assets' token sets.
    result.terms.resize(static_cast<std::size_t>(updates.size()));
    result.heldCounts.resize(result.terms.size());
    for (std::size_t u = 0; u < result.terms.size(); ++u) result.terms[u].resize(updates[qsizetype(u)].size());
    // Each step asks for the memory of a token ahead: its look-up place, then the record the place
    // holds, then the text the record points to, each once the one before has arrived. They lie all
    // over a large vocabulary, and waiting for them one by one costs most.
    constexpr std::size_t lookAhead = 8;
    const auto lookUp = [&](std::size_t from, std::size_t to) {
        for (std::size_t u = from; u < to; ++u) {
            const TextIndexUpdate& update = updates[qsizetype(u)];
            std::vector<TermID>& found = result.terms[u];
            std::size_t held = 0;
            std::size_t notHeld = found.size();
            for (std::size_t i = 0; i < update.size(); ++i) {
                if (i + 3 * lookAhead < update.size()) m_vocabulary.prefetch(update.hash(i + 3 * lookAhead));
                if (i + 2 * lookAhead < update.size()) m_vocabulary.prefetchTerm(update.hash(i + 2 * lookAhead));
                if (i + lookAhead < update.size()) m_vocabulary.prefetchText(update.hash(i + lookAhead));
                if (const auto term = m_vocabulary.find(update.token(i), update.hash(i))) found[held++] = *term;
                else found[--notHeld] = static_cast<TermID>(i);
            }
            std::sort(found.begin(), found.begin() + std::ptrdiff_t(held));
            result.heldCounts[u] = held;
        }
    };
    if (!parallel) {
        lookUp(0, result.terms.size());
        return result;
    }
    const std::size_t chunks = kPostingShards;
    const std::size_t count = result.terms.size();
    runParallelChunks(chunks, chunks - 1,
                      [&](std::size_t chunk) { lookUp(chunk * count / chunks, (chunk + 1) * count / chunks); });
    return result;
}

SearchTokenIndex::PostingChanges SearchTokenIndex::internUpdates(const QList<TextIndexUpdate>& updates) {
    PostingChanges changes;
    std::size_t tokens = 0;
    for (const TextIndexUpdate& update : updates) tokens += update.size();
    // A batch this large has its known tokens looked up, and its posting changes applied, on several threads.
    changes.byShard.resize(tokens >= kParallelPostingChanges ? kPostingShards : 1);
    const std::size_t shards = changes.byShard.size();
    for (auto& shard : changes.byShard) shard.reserve(tokens / shards + tokens / (4 * shards));

    LookedUpTerms lookedUp = lookUpTerms(updates, shards > 1);
    std::vector<TermID> added;
    for (qsizetype u = 0; u < updates.size(); ++u) {
        const TextIndexUpdate& update = updates[u];
        const auto known = m_assets.find(update.id);
        const AssetNumber asset = known ? *known : m_assets.assign(update.id);
        if (!known) {
            ++m_membershipRevision;
            if (asset >= m_assetTerms.size()) m_assetTerms.resize(asset + 1);
        }
        // New tokens are interned in token order, from the back; one new to the batch is found by its
        // second update here.
        std::vector<TermID>& terms = lookedUp.terms[std::size_t(u)];
        const auto held = std::ptrdiff_t(lookedUp.heldCounts[std::size_t(u)]);
        if (held < std::ptrdiff_t(terms.size())) {
            for (auto it = terms.rbegin(); it != terms.rend() - held; ++it)
                *it = m_vocabulary.intern(update.token(*it), update.hash(*it));
            std::sort(terms.begin() + held, terms.end());
            std::inplace_merge(terms.begin(), terms.begin() + held, terms.end());
        }

        // Only the difference touches postings, so re-indexing an unchanged text costs no posting work.
        const std::vector<TermID>& old = m_assetTerms[asset];
        const AssetNumber assetLimit = m_assets.numberLimit();
        const auto change = [&](TermID term, bool removal) {
            changes.byShard[(term / kTermsPerShardBlock) & (shards - 1)].push_back({term, asset, assetLimit, removal});
        };
        added.clear();
        std::set_difference(terms.begin(), terms.end(), old.begin(), old.end(), std::back_inserter(added));
        for (const TermID term : added) change(term, false);
        const std::size_t firstRemoved = changes.removed.size();
        std::set_difference(old.begin(), old.end(), terms.begin(), terms.end(), std::back_inserter(changes.removed));
        for (std::size_t i = firstRemoved; i < changes.removed.size(); ++i) change(changes.removed[i], true);
        m_assetTerms[asset] = std::move(terms);
    }
    if (m_postings.size() < m_vocabulary.termLimit()) m_postings.resize(m_vocabulary.termLimit());
    return changes;
}

void SearchTokenIndex::applyPostingChanges(const std::vector<PostingChange>& changes) {
    // The posting lists and their ends lie all over a large index: asked for this far ahead.
    constexpr std::size_t lookAhead = 16;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (i + 2 * lookAhead < changes.size()) __builtin_prefetch(&m_postings[changes[i + 2 * lookAhead].term]);
        if (i + lookAhead < changes.size()) m_postings[changes[i + lookAhead].term].prefetchEnd();
        const PostingChange& change = changes[i];
        PostingList& postings = m_postings[change.term];
        if (change.removal) postings.remove(change.asset, change.assetLimit);
        else postings.insert(change.asset, change.assetLimit);
    }
}

void SearchTokenIndex::applyTextIndexUpdates(const QList<TextIndexUpdate>& updates) {
    // Token sets and numbers are worked out here, update by update. Each posting change touches only
    // its token's list, so the changes are split by token, each share applied in update order; a
    // large batch applies its shares on several threads.
    PostingChanges changes = internUpdates(updates);
    if (changes.byShard.size() == 1) applyPostingChanges(changes.byShard.front());
    else runParallelChunks(changes.byShard.size(), changes.byShard.size() - 1,
                           [&](std::size_t shard) { applyPostingChanges(changes.byShard[shard]); });
    // A token whose last asset left is dropped once the whole batch is in: a later update of the
    // batch may have given it a new one.
    std::sort(changes.removed.begin(), changes.removed.end());
    changes.removed.erase(std::unique(changes.removed.begin(), changes.removed.end()), changes.removed.end());
    for (const TermID term : changes.removed) releaseIfEmpty(term);
}

void SearchTokenIndex::removeFromTextIndex(const QString& assetID) {
    const auto asset = m_assets.find(assetID);
    if (!asset) return;
    for (const TermID term : m_assetTerms[*asset]) removePosting(term, *asset);
    m_assetTerms[*asset] = {};
    m_assets.release(*asset);
    ++m_membershipRevision;
}

void SearchTokenIndex::removePosting(TermID term, AssetNumber asset) {
    m_postings[term].remove(asset, m_assets.numberLimit());
    releaseIfEmpty(term);
}

void SearchTokenIndex::releaseIfEmpty(TermID term) {
    if (!m_postings[term].isEmpty()) return;
    m_postings[term] = PostingList();
    m_vocabulary.release(term);
}

void SearchTokenIndex::clear() {
    m_vocabulary.clear();
    m_assets.clear();
    m_postings.clear();
    m_assetTerms.clear();
    ++m_membershipRevision;
}

QStringList SearchTokenIndex::selectInformativeTokens(const QStringList& tokens, qsizetype corpusCount,
                                                      double maximumDocumentFraction) const {
    if (corpusCount < kMinimumCorpusForDocumentFractions) return tokens;
    QStringList informative;
    for (const QString& token : tokens) {
        const auto term = m_vocabulary.find(token);
        const double postings = term ? m_postings[*term].size() : 0;
        if (postings / static_cast<double>(corpusCount) <= maximumDocumentFraction) informative.append(token);
    }
    return informative;
}

std::vector<SearchTokenIndex::AssetNumber> SearchTokenIndex::matchingAssets(const QStringList& tokens) const {
    std::vector<TokenAssets> perToken;
    perToken.reserve(static_cast<std::size_t>(tokens.size()));
    for (const QString& token : tokens) {
        TokenAssets found;
        if (const auto term = m_vocabulary.find(token)) {
            found.postings = &m_postings[*term];
        } else {
            std::vector<std::uint32_t> bitmap((m_assets.numberLimit() + 31) / 32, 0);
            m_vocabulary.forEachTermContaining(token, [&](TermID term) { m_postings[term].addTo(bitmap); });
            PostingList::forEachInBitmap(bitmap, [&](AssetNumber asset) { found.assets.push_back(asset); });
        }
        if (found.size() == 0) return {};
        perToken.push_back(std::move(found));
    }
    if (perToken.empty()) return {};
    std::sort(perToken.begin(), perToken.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });

    std::vector<AssetNumber> matches;
    if (perToken.front().postings) {
        matches.reserve(perToken.front().size());
        perToken.front().postings->forEach([&](AssetNumber asset) { matches.push_back(asset); });
    } else {
        matches = std::move(perToken.front().assets);
    }
    for (auto it = std::next(perToken.begin()); it != perToken.end() && !matches.empty(); ++it)
        std::erase_if(matches, [&](AssetNumber asset) { return !it->contains(asset); });
    return matches;
}

QStringList SearchTokenIndex::tokenIndexCandidates(const QStringList& tokens, const QStringList& candidateIDs) const {
    if (tokens.isEmpty() || holdsNoTokens()) return candidateIDs;
    QStringList unindexed;
    for (const QString& id : candidateIDs) {
        if (!isIndexed(id)) unindexed.append(id);
    }
    const std::vector<AssetNumber> matches = matchingAssets(tokens);
    if (matches.empty()) return unindexed;
    QSet<QString> candidates(unindexed.cbegin(), unindexed.cend());
    for (const AssetNumber asset : matches) candidates.insert(m_assets.assetID(asset));
    return candidates.values();
}

QStringList SearchTokenIndex::indexedAssetIDs() const {
    QStringList ids;
    ids.reserve(m_assets.size());
    for (AssetNumber asset = 0; asset < m_assets.numberLimit(); ++asset) {
        if (m_assets.isAssigned(asset)) ids.append(m_assets.assetID(asset));
    }
    return ids;
}

std::optional<QSet<QString>> SearchTokenIndex::assetTokens(const QString& assetID) const {
    const auto asset = m_assets.find(assetID);
    if (!asset) return std::nullopt;
    QSet<QString> tokens;
    tokens.reserve(static_cast<qsizetype>(m_assetTerms[*asset].size()));
    for (const TermID term : m_assetTerms[*asset]) tokens.insert(m_vocabulary.text(term).toString());
    return tokens;
}

QSet<QString> SearchTokenIndex::postings(const QString& token) const {
    QSet<QString> assets;
    if (const auto term = m_vocabulary.find(token))
        m_postings[*term].forEach([&](AssetNumber asset) { assets.insert(m_assets.assetID(asset)); });
    return assets;
}

} // namespace glimmerdeck::search
