#include "search/WindowSearchRanking.h"

namespace glimmerdeck::search {

SearchFilterSnapshot::FilterOutcome WindowSearchRanking::rank(const QStringList& scopeIDs,
                                                              const CancellationToken& token) const {
    QList<SearchFilterAssetInput> inputs;
    inputs.reserve(scopeIDs.size());
    for (const QString& id : scopeIDs) {
        const auto signature = duplicateSignatureByAssetID.constFind(id);
        inputs.append({id, signature == duplicateSignatureByAssetID.cend() ? std::nullopt
                                                                           : std::optional<QString>(*signature)});
    }
    return input.filterAndRank(inputs, token);
}

} // namespace glimmerdeck::search
