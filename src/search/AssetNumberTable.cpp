#include "search/AssetNumberTable.h"

namespace glimmerdeck::search {

std::optional<AssetNumberTable::AssetNumber> AssetNumberTable::find(const QString& assetID) const {
    const auto it = m_numbers.constFind(assetID);
    if (it == m_numbers.cend()) return std::nullopt;
    return *it;
}

AssetNumberTable::AssetNumber AssetNumberTable::assign(const QString& assetID) {
    if (const auto existing = find(assetID)) return *existing;
    AssetNumber number;
    if (!m_freeNumbers.empty()) {
        number = m_freeNumbers.back();
        m_freeNumbers.pop_back();
    } else {
        number = static_cast<AssetNumber>(m_ids.size());
        m_ids.emplace_back();
    }
    // Stored non-null even for an empty id, so that only free numbers hold a null string.
    m_ids[number] = assetID.isNull() ? QStringLiteral("") : assetID;
    m_numbers.insert(m_ids[number], number);
    return number;
}

void AssetNumberTable::release(AssetNumber number) {
    m_numbers.remove(m_ids[number]);
    m_ids[number] = QString();
    m_freeNumbers.push_back(number);
}

void AssetNumberTable::clear() {
    m_numbers.clear();
    m_ids.clear();
    m_freeNumbers.clear();
}

} // namespace glimmerdeck::search
