/*
 * Keeps a set of asset numbers in one vector that holds either sorted numbers or bitmap words,
 * with a flag telling which. Inserting and removing first settle whether the asset is present,
 * keep the count in step, and then switch the form when the count crosses a limit.
 */
#include "search/PostingList.h"

#include <algorithm>

namespace glimmerdeck::search {

namespace {
// Below this many assets an array is small enough whatever the library size.
constexpr std::uint32_t kMinimumBitmapCount = 128;

// Rounds up, so 33 assets need two words.
std::uint32_t bitmapWords(std::uint32_t assetLimit) { return (assetLimit + 31) / 32; }
} // namespace

bool PostingList::insert(std::uint32_t asset, std::uint32_t assetLimit) {
    if (m_isBitmap) {
        const std::uint32_t word = asset / 32;
        // The asset may lie past the words allocated so far; new words start at zero, which means
        // absent.
        if (word >= m_data.size()) m_data.resize(std::max(word + 1, bitmapWords(assetLimit)), 0);
        const std::uint32_t bit = 1u << (asset % 32);
        if (m_data[word] & bit) return false;
        m_data[word] |= bit;
        ++m_count;
        return true;
    }
    const auto it = std::lower_bound(m_data.begin(), m_data.end(), asset);
    if (it != m_data.end() && *it == asset) return false;
    m_data.insert(it, asset);
    ++m_count;
    // An array costs 32 bits per asset, a bitmap one bit per asset number in use.
    if (m_count > kMinimumBitmapCount && std::uint64_t(m_count) * 32 > assetLimit) becomeBitmap(assetLimit);
    return true;
}

// With 6,400 asset numbers in use, inserting switches to a bitmap at 201 assets and removing
// switches back at 99.
bool PostingList::remove(std::uint32_t asset, std::uint32_t assetLimit) {
    if (!contains(asset)) return false;
    --m_count;
    if (!m_isBitmap) {
        m_data.erase(std::lower_bound(m_data.begin(), m_data.end(), asset));
        return true;
    }
    m_data[asset / 32] &= ~(1u << (asset % 32));
    // Half the switching point, so that a list on the edge does not flip at every change.
    if (std::uint64_t(m_count) * 64 < assetLimit || m_count <= kMinimumBitmapCount / 2) becomeArray();
    return true;
}

bool PostingList::contains(std::uint32_t asset) const {
    if (m_isBitmap) {
        const std::uint32_t word = asset / 32;
        return word < m_data.size() && (m_data[word] >> (asset % 32)) & 1u;
    }
    return std::binary_search(m_data.begin(), m_data.end(), asset);
}

// The caller's bitmap must already be long enough, as nothing here resizes it.
void PostingList::addTo(std::vector<std::uint32_t>& bitmap) const {
    if (m_isBitmap) {
        for (std::size_t word = 0; word < m_data.size(); ++word) bitmap[word] |= m_data[word];
        return;
    }
    for (const std::uint32_t asset : m_data) bitmap[asset / 32] |= 1u << (asset % 32);
}

void PostingList::becomeBitmap(std::uint32_t assetLimit) {
    // Reading the last number needs a non-empty list, which holds because the switch follows an
    // insert. It also widens the bitmap when that number lies at or beyond the limit.
    std::vector<std::uint32_t> bits(std::max(bitmapWords(assetLimit), m_data.back() / 32 + 1), 0);
    for (const std::uint32_t asset : m_data) bits[asset / 32] |= 1u << (asset % 32);
    m_data = std::move(bits);
    m_isBitmap = true;
}

void PostingList::becomeArray() {
    std::vector<std::uint32_t> assets;
    assets.reserve(m_count);
    // The flag must still say bitmap here, since forEach uses it to read the data.
    forEach([&](std::uint32_t asset) { assets.push_back(asset); });
    m_data = std::move(assets);
    m_isBitmap = false;
}

} // namespace glimmerdeck::search
