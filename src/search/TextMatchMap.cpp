/*
 * Keeps the entries in a vector in insertion order and finds them through a separate table of
 * slots, probed linearly. Lookup, insert and rehash must follow the same path: start at the hash
 * masked by the table size, step by one with wrap-around and stop at a free slot. That needs a
 * power-of-two size and at least one free slot. Entries are not removed in place, so a free slot
 * proves that an id is absent.
 */
#include "search/TextMatchMap.h"

#include <QHashFunctions>

#include <algorithm>
#include <bit>

namespace glimmerdeck::search {

namespace {

// Unseeded, like the vocabulary's: asset ids come from the user's own library.
std::uint32_t hashOf(QStringView assetID) {
    const std::size_t hash = qHash(assetID);
    // Folds the upper half of a 64-bit hash into the lower one, so that both affect the 32 bits
    // kept.
    return static_cast<std::uint32_t>(hash ^ (std::uint64_t(hash) >> 32));
}

std::uint32_t slotHash(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }
std::size_t slotEntry(std::uint64_t slot) { return static_cast<std::size_t>(slot & 0xffffffffu) - 1; }
// The + 1 keeps a used slot distinct from a free one: hash 0 with entry 0 gives 1, not 0. The
// index must stay below 0xffffffff, or the sum would carry into the hash half.
std::uint64_t makeSlot(std::uint32_t hash, std::size_t entry) { return (std::uint64_t(hash) << 32) | (entry + 1); }

} // namespace

TextMatchMap::Entry TextMatchMap::entry(QString assetID, TextMatchType match) {
    // Hashed before the id is moved into the entry on the next line.
    const std::uint32_t hash = hashOf(assetID);
    return {std::move(assetID), match, hash};
}

TextMatchMap::TextMatchMap(std::initializer_list<std::pair<QString, TextMatchType>> entries) {
    reserve(qsizetype(entries.size()));
    for (const auto& [assetID, match] : entries) insert(assetID, match);
}

const TextMatchMap::Entry* TextMatchMap::find(const QString& assetID) const {
    // Covers both a map without data and one without slots, for which size() - 1 below would wrap
    // round.
    if (isEmpty()) return nullptr;
    const std::uint32_t hash = hashOf(assetID);
    const std::size_t mask = d->slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint64_t slot = d->slots[i];
        if (slot == 0) return nullptr;
        // The stored hash rules out most other ids without reading their strings; equal hashes
        // still need the comparison below, as different ids can share one.
        if (slotHash(slot) != hash) continue;
        const Entry& entry = d->entries[slotEntry(slot)];
        if (entry.assetID == assetID) return &entry;
    }
}

TextMatchType TextMatchMap::value(const QString& assetID, TextMatchType defaultValue) const {
    const Entry* entry = find(assetID);
    return entry ? entry->match : defaultValue;
}

void TextMatchMap::reserve(qsizetype size) {
    if (size <= 0) return;
    if (!d) d = new Data;
    // Dereferencing the non-const pointer detaches data shared with another map, so the changes
    // below reach this copy only.
    Data& data = *d;
    data.entries.reserve(std::size_t(size));
    // Room for 100 entries asks for 200 slots, rounded up to 256; a smaller request leaves the
    // table as it is.
    const std::size_t slotCount = std::bit_ceil(2 * std::size_t(size));
    if (slotCount > data.slots.size()) rehash(data, slotCount);
}

void TextMatchMap::rehash(Data& data, std::size_t slotCount) {
    std::vector<std::uint64_t> slots(slotCount, 0);
    const std::size_t mask = slotCount - 1;
    // The entries hold distinct ids and their own hashes, so they are placed without comparing or
    // hashing any string.
    for (std::size_t index = 0; index < data.entries.size(); ++index) {
        const std::uint32_t hash = data.entries[index].hash;
        std::size_t i = hash & mask;
        while (slots[i] != 0) i = (i + 1) & mask;
        slots[i] = makeSlot(hash, index);
    }
    data.slots = std::move(slots);
}

void TextMatchMap::insert(Entry entry) {
    if (!d) d = new Data;
    Data& data = *d;
    // Growth comes before the mask is taken, since it changes the table size. With 16 slots the
    // ninth entry (18 > 16) doubles them to 32. An id already held can trigger this too, because
    // it is looked up only afterwards.
    if (2 * (data.entries.size() + 1) > data.slots.size())
        rehash(data, std::max<std::size_t>(16, 2 * data.slots.size()));
    const std::size_t mask = data.slots.size() - 1;
    std::size_t i = entry.hash & mask;
    for (; data.slots[i] != 0; i = (i + 1) & mask) {
        const std::uint64_t slot = data.slots[i];
        if (slotHash(slot) != entry.hash) continue;
        Entry& held = data.entries[slotEntry(slot)];
        if (held.assetID == entry.assetID) {
            held.match = entry.match;
            return;
        }
    }
    // The size before the append is the index the new entry will have, so the slot must be written
    // first.
    data.slots[i] = makeSlot(entry.hash, data.entries.size());
    data.entries.push_back(std::move(entry));
}

void TextMatchMap::prefetch(std::uint32_t hash) const {
    // Only a hint: if the table grows before the insert, the slot fetched is no longer the one
    // used, and the result is the same.
    if (d && !d->slots.empty()) __builtin_prefetch(&d->slots[hash & (d->slots.size() - 1)]);
}

const std::vector<TextMatchMap::Entry>& TextMatchMap::entries() const {
    // begin() and end() call this separately, so a map without data needs one shared empty vector
    // for both iterators to belong together.
    static const std::vector<Entry> none;
    return d ? d->entries : none;
}

bool operator==(const TextMatchMap& a, const TextMatchMap& b) {
    // With equal sizes and unique ids, finding each entry of one map in the other is enough; no
    // reverse pass is needed.
    if (a.size() != b.size()) return false;
    for (const TextMatchMap::Entry& entry : a) {
        const TextMatchMap::Entry* other = b.find(entry.assetID);
        if (!other || other->match != entry.match) return false;
    }
    return true;
}

} // namespace glimmerdeck::search
