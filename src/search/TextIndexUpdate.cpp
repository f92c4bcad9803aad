/*
 * Builds an asset's token set in its packed form. Sorting and removal of duplicates work on views,
 * so only the distinct tokens are copied into the update's buffer. Hashes come from
 * SearchVocabulary::hashOf, since the vocabulary accepts a hash made ahead only if it equals its
 * own.
 */
#include "search/TextIndexUpdate.h"

#include "search/SearchVocabulary.h"

#include <algorithm>
#include <utility>

namespace glimmerdeck::search {

TextIndexUpdate::TextIndexUpdate(QString id, const QStringList& tokens)
    : TextIndexUpdate(fromViews(std::move(id), std::vector<QStringView>(tokens.cbegin(), tokens.cend()))) {}

TextIndexUpdate TextIndexUpdate::fromViews(QString id, const std::vector<QStringView>& tokens) {
    std::vector<std::pair<std::uint32_t, QStringView>> hashed;
    hashed.reserve(tokens.size());
    for (const QStringView token : tokens) hashed.emplace_back(SearchVocabulary::hashOf(token), token);
    // Ties are ordered by text so that equal tokens are neighbours even when another token shares
    // their hash; std::unique removes only neighbouring repeats.
    std::sort(hashed.begin(), hashed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    hashed.erase(std::unique(hashed.begin(), hashed.end()), hashed.end());

    TextIndexUpdate update;
    update.id = std::move(id);
    std::size_t characters = 0;
    for (const auto& [hash, token] : hashed) characters += std::size_t(token.size());
    update.m_chars.reserve(characters);
    update.m_tokens.reserve(hashed.size());
    for (const auto& [hash, token] : hashed) {
        // The offset is taken before the text is appended: "cat" followed by "inbox" gives offsets
        // 0 and 3.
        update.m_tokens.push_back({std::uint32_t(update.m_chars.size()), std::uint32_t(token.size()), hash});
        update.m_chars.append(reinterpret_cast<const char16_t*>(token.utf16()), std::size_t(token.size()));
    }
    return update;
}

QSet<QString> TextIndexUpdate::tokenSet() const {
    QSet<QString> tokens;
    tokens.reserve(qsizetype(size()));
    for (std::size_t i = 0; i < size(); ++i) tokens.insert(token(i).toString());
    return tokens;
}

} // namespace glimmerdeck::search
