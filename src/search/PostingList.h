#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace glimmerdeck::search {

// The assets of one token as asset numbers: an ascending array while the token is rare, a bitmap
// over every asset number once the bitmap is the smaller of the two (the common words of a library).
// Either way adding and removing one asset touches only this list. `assetLimit` is the count of
// asset numbers in use; it decides the form.
class PostingList {
public:
    // Each returns whether the list changed.
    bool insert(std::uint32_t asset, std::uint32_t assetLimit);
    bool remove(std::uint32_t asset, std::uint32_t assetLimit);

    bool contains(std::uint32_t asset) const;
    std::uint32_t size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    bool isBitmap() const { return m_isBitmap; }

    // Ascending.
    template <typename Visit> void forEach(Visit&& visit) const {
        if (!m_isBitmap) {
            for (const std::uint32_t asset : m_data) visit(asset);
            return;
        }
        forEachInBitmap(m_data, visit);
    }
    // Ascending numbers of the set bits of a bitmap of 32-bit words.
    template <typename Visit> static void forEachInBitmap(const std::vector<std::uint32_t>& bitmap, Visit&& visit) {
        for (std::uint32_t word = 0; word < bitmap.size(); ++word) {
            for (std::uint32_t bits = bitmap[word]; bits != 0; bits &= bits - 1)
                visit(word * 32 + static_cast<std::uint32_t>(std::countr_zero(bits)));
        }
    }
    // Asks for the memory an insert of a new highest asset number touches (the list's end), so that
    // inserts into many lists overlap their cache misses.
    void prefetchEnd() const {
        if (!m_data.empty()) __builtin_prefetch(m_data.data() + m_data.size() - 1);
    }
    // Sets the bits of this list's assets in `bitmap`, which covers every asset number.
    void addTo(std::vector<std::uint32_t>& bitmap) const;

private:
    void becomeBitmap(std::uint32_t assetLimit);
    void becomeArray();

    std::vector<std::uint32_t> m_data; // ascending numbers, or 32-bit bitmap words
    std::uint32_t m_count = 0;
    bool m_isBitmap = false;
};

} // namespace glimmerdeck::search
