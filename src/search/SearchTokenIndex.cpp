#include "search/SearchTokenIndex.h"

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

void SearchTokenIndex::applyTextIndexUpdates(const QList<TextIndexUpdate>& updates) {
    // Each step asks for the memory of the token this far ahead: the look-up places, posting lists
    // and their ends lie all over a large index, and waiting for them one by one costs most.
    constexpr std::size_t lookAhead = 16;
    std::vector<TermID> removed;
    for (const TextIndexUpdate& update : updates) {
        const auto known = m_assets.find(update.id);
        const AssetNumber asset = known ? *known : m_assets.assign(update.id);
        if (!known) {
            ++m_membershipRevision;
            if (asset >= m_assetTerms.size()) m_assetTerms.resize(asset + 1);
        }
        std::vector<TermID> terms;
        terms.reserve(update.size());
        for (std::size_t i = 0; i < update.size(); ++i) {
            if (i + lookAhead < update.size()) m_vocabulary.prefetch(update.hash(i + lookAhead));
            if (i + lookAhead / 2 < update.size()) m_vocabulary.prefetchText(update.hash(i + lookAhead / 2));
            terms.push_back(m_vocabulary.intern(update.token(i), update.hash(i)));
        }
        if (m_postings.size() < m_vocabulary.termLimit()) m_postings.resize(m_vocabulary.termLimit());

        // Only the difference touches postings, so re-indexing an unchanged text costs no posting work.
        // Postings are added in token order, before sorting, which keeps the look-ahead simple.
        const std::vector<TermID>& old = m_assetTerms[asset];
        for (std::size_t i = 0; i < terms.size(); ++i) {
            if (i + 2 * lookAhead < terms.size()) __builtin_prefetch(&m_postings[terms[i + 2 * lookAhead]]);
            if (i + lookAhead < terms.size()) m_postings[terms[i + lookAhead]].prefetchEnd();
            if (old.empty() || !std::binary_search(old.begin(), old.end(), terms[i]))
                m_postings[terms[i]].insert(asset, m_assets.numberLimit());
        }
        std::sort(terms.begin(), terms.end());
        removed.clear();
        std::set_difference(old.begin(), old.end(), terms.begin(), terms.end(), std::back_inserter(removed));
        for (const TermID term : removed) removePosting(term, asset);
        m_assetTerms[asset] = std::move(terms);
    }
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
    PostingList& postings = m_postings[term];
    postings.remove(asset, m_assets.numberLimit());
    if (postings.isEmpty()) {
        postings = PostingList();
        m_vocabulary.release(term);
    }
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
