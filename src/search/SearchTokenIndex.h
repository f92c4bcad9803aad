#pragma once

#include "search/AssetNumberTable.h"
#include "search/PostingList.h"
#include "search/SearchVocabulary.h"
#include "search/TextIndexUpdate.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

namespace glimmerdeck::search {

// The token index over recognised text: for each token the assets whose indexed text holds it
// (postings), for each indexed asset its token set, and the set of indexed assets (an asset indexed
// with no tokens included). Tokens and assets are interned to numbers (SearchVocabulary,
// AssetNumberTable); the string readers below give the same sets the numbers stand for.
// Invariants: an asset is in a token's postings exactly when the token is in the asset's set; no
// token is held with empty postings; the indexed assets are exactly those with a token set.
// Main thread; const operations may run concurrently with each other.
class SearchTokenIndex {
public:
    using AssetNumber = AssetNumberTable::AssetNumber;
    using TermID = SearchVocabulary::TermID;

    // From this many tokens in a batch, its tokens are looked up and its posting changes applied on
    // kPostingShards threads.
    static constexpr std::size_t kParallelPostingChanges = 16384;
    static constexpr std::size_t kPostingShards = 4;
    static_assert(std::has_single_bit(kPostingShards));

    // Replaces each asset's token set, in list order. Applying an update twice changes nothing more.
    void applyTextIndexUpdates(const QList<TextIndexUpdate>& updates);
    // Drops the asset and its postings; an asset that is not indexed changes nothing.
    void removeFromTextIndex(const QString& assetID);
    void clear();

    // The tokens whose document fraction (postings ÷ corpusCount; 0 for a token not held) is at most
    // `maximumDocumentFraction`, in order; all of them while corpusCount is below 25.
    QStringList selectInformativeTokens(const QStringList& tokens, qsizetype corpusCount,
                                        double maximumDocumentFraction) const;
    // The candidates the index leaves for `tokens`: every candidate when there are no tokens or the
    // index holds none; else the assets matching every token (matchingAssets, from the whole index,
    // not only the candidates) together with the candidates that are not indexed, which the index
    // cannot speak for. No order is promised.
    QStringList tokenIndexCandidates(const QStringList& tokens, const QStringList& candidateIDs) const;
    // The assets that hold every token, ascending; a token that is not held itself stands for the
    // union of the postings of every held token containing it ("inv" reaches invoice and
    // invitation). Empty as soon as one token finds nothing. Intersected rarest first.
    std::vector<AssetNumber> matchingAssets(const QStringList& tokens) const;

    bool holdsNoTokens() const { return m_vocabulary.size() == 0; }
    qsizetype tokenCount() const { return m_vocabulary.size(); }
    qsizetype indexedAssetCount() const { return m_assets.size(); }
    bool isIndexed(const QString& assetID) const { return m_assets.find(assetID).has_value(); }
    QStringList indexedAssetIDs() const;
    // The token set last indexed for the asset; nothing when it is not indexed.
    std::optional<QSet<QString>> assetTokens(const QString& assetID) const;
    // The assets holding exactly this token; empty when it is not held.
    QSet<QString> postings(const QString& token) const;

    // The interned form, for matching without strings.
    const AssetNumberTable& assetNumbers() const { return m_assets; }
    const SearchVocabulary& vocabulary() const { return m_vocabulary; }
    // Ascending token numbers of an indexed asset.
    const std::vector<TermID>& termsOf(AssetNumber asset) const { return m_assetTerms[asset]; }
    const PostingList& postingsOf(TermID term) const { return m_postings[term]; }
    // Grows whenever an asset enters or leaves the index.
    std::uint64_t membershipRevision() const { return m_membershipRevision; }

private:
    // Neighbouring tokens go to one share, so that no two threads write one cache line of m_postings.
    static constexpr TermID kTermsPerShardBlock = 8;

    struct PostingChange {
        TermID term;
        AssetNumber asset;
        AssetNumber assetLimit; // the count of asset numbers in use when the update came
        bool removal;
    };
    struct PostingChanges {
        std::vector<std::vector<PostingChange>> byShard; // in update order within each share
        std::vector<TermID> removed;                     // tokens that lost an asset
    };
    // Per update: the numbers of the tokens the vocabulary holds, ascending, then the positions in the
    // update of those it does not hold, last first.
    struct LookedUpTerms {
        std::vector<std::vector<TermID>> terms;
        std::vector<std::size_t> heldCounts;
    };
    // On several threads when `parallel`.
    LookedUpTerms lookUpTerms(const QList<TextIndexUpdate>& updates, bool parallel) const;
    // Interns the updates' tokens and assets and replaces their token sets; the posting changes are
    // left to apply.
    PostingChanges internUpdates(const QList<TextIndexUpdate>& updates);
    void applyPostingChanges(const std::vector<PostingChange>& changes);
    void removePosting(TermID term, AssetNumber asset);
    // Drops a token left without assets.
    void releaseIfEmpty(TermID term);

    SearchVocabulary m_vocabulary;
    AssetNumberTable m_assets;
    std::vector<PostingList> m_postings;            // by TermID
    std::vector<std::vector<TermID>> m_assetTerms; // by AssetNumber, ascending
    std::uint64_t m_membershipRevision = 0;
};

} // namespace glimmerdeck::search
