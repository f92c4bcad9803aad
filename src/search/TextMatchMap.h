#pragma once

#include "search/TextMatchType.h"

#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace glimmerdeck::search {

// The lexical stage's result: asset ids with their text match, in the order they were added, each id
// once. Copies share their data until one of them is changed. An entry can be made ahead, its hash
// included, on the thread that classified the asset, so that adding it costs the owning thread one
// probe of a small table, without reading the id again.
class TextMatchMap {
public:
    // Made by entry(), which fills in the hash.
    struct Entry {
        QString assetID;
        TextMatchType match = TextMatchType::noMatch;
        std::uint32_t hash = 0;
    };
    using const_iterator = std::vector<Entry>::const_iterator;

    static Entry entry(QString assetID, TextMatchType match);

    TextMatchMap() = default;
    TextMatchMap(std::initializer_list<std::pair<QString, TextMatchType>> entries);

    qsizetype size() const { return d ? qsizetype(d->entries.size()) : 0; }
    bool isEmpty() const { return size() == 0; }
    bool contains(const QString& assetID) const { return find(assetID) != nullptr; }
    TextMatchType value(const QString& assetID, TextMatchType defaultValue = TextMatchType::noMatch) const;

    void reserve(qsizetype size);
    void insert(const QString& assetID, TextMatchType match) { insert(entry(assetID, match)); }
    // An id already held keeps its place and takes the new match.
    void insert(Entry entry);
    // Asks for the table slot of `hash` ahead of its insert.
    void prefetch(std::uint32_t hash) const;

    const_iterator begin() const { return entries().cbegin(); }
    const_iterator end() const { return entries().cend(); }

    // Equal ids with equal matches, in any order.
    friend bool operator==(const TextMatchMap& a, const TextMatchMap& b);

private:
    struct Data : QSharedData {
        std::vector<Entry> entries;
        // Open addressing, at most half full: the entry's hash in the high half, its index + 1 in the
        // low half, 0 for a free slot.
        std::vector<std::uint64_t> slots;
    };

    const std::vector<Entry>& entries() const;
    const Entry* find(const QString& assetID) const;
    static void rehash(Data& data, std::size_t slotCount);

    QSharedDataPointer<Data> d;
};

} // namespace glimmerdeck::search
