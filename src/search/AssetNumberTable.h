#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace glimmerdeck::search {

// Gives each asset id a small number while it is held, so that postings are arrays of 32-bit numbers
// rather than strings; a released number goes to the next new id, keeping the numbers dense.
class AssetNumberTable {
public:
    using AssetNumber = std::uint32_t;

    std::optional<AssetNumber> find(const QString& assetID) const;
    // The number of `assetID`, made when it has none.
    AssetNumber assign(const QString& assetID);
    void release(AssetNumber number);
    void clear();

    const QString& assetID(AssetNumber number) const { return m_ids[number]; }
    bool isAssigned(AssetNumber number) const { return !m_ids[number].isNull(); }
    qsizetype size() const { return m_numbers.size(); }
    // Every number in use is below this.
    AssetNumber numberLimit() const { return static_cast<AssetNumber>(m_ids.size()); }

private:
    QHash<QString, AssetNumber> m_numbers;
    std::vector<QString> m_ids; // a null string marks a free number
    std::vector<AssetNumber> m_freeNumbers;
};

} // namespace glimmerdeck::search
