#pragma once

#include <QHashFunctions>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace glimmerdeck {

namespace detail {
// Qt types hash through qHash (Qt 6.4 has no std::hash for QString); everything else through std::hash.
template <typename T> struct OrderedSetHash {
    std::size_t operator()(const T& value) const {
        if constexpr (requires { qHash(value); }) return static_cast<std::size_t>(qHash(value));
        else return std::hash<T>()(value);
    }
};
} // namespace detail

// A sequence in insertion order whose elements are unique by an id. Look-up by id is O(1); an
// element can be replaced in place; sorting is stable. Taking elements from the front costs only
// what is taken (a queue's batches); any other removal re-indexes the tail once, O(n), however many
// elements it removes.
template <typename T, typename IdFn> class OrderedSet {
public:
    using Id = std::remove_cvref_t<std::invoke_result_t<IdFn, const T&>>;
    using const_iterator = typename std::vector<T>::const_iterator;

    explicit OrderedSet(IdFn idOf = IdFn()) : m_idOf(std::move(idOf)) {}

    std::size_t size() const { return m_items.size() - m_front; }
    void reserve(std::size_t count) {
        m_items.reserve(m_front + count);
        m_index.reserve(count);
    }
    bool isEmpty() const { return size() == 0; }
    const T& operator[](std::size_t index) const { return m_items[m_front + index]; }
    const_iterator begin() const { return m_items.begin() + static_cast<std::ptrdiff_t>(m_front); }
    const_iterator end() const { return m_items.end(); }

    bool contains(const Id& id) const { return m_index.contains(id); }
    std::optional<std::size_t> indexOf(const Id& id) const {
        auto it = m_index.find(id);
        return it == m_index.end() ? std::nullopt : std::optional<std::size_t>(it->second - m_front);
    }
    const T* find(const Id& id) const {
        auto it = m_index.find(id);
        return it == m_index.end() ? nullptr : &m_items[it->second];
    }

    // Appends when the id is new; returns false (and changes nothing) when it is already present.
    bool append(T item) { return insert(std::move(item), size()); }

    // Inserts at `index` (clamped to the end) when the id is new.
    bool insert(T item, std::size_t index) {
        Id id = m_idOf(item);
        if (m_index.contains(id)) return false;
        const std::size_t position = m_front + std::min(index, size());
        m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(position), std::move(item));
        if (position + 1 == m_items.size()) {
            m_index.emplace(std::move(id), position);
        } else {
            reindexFrom(position);
        }
        return true;
    }

    // Replaces the element with the same id where it stands; appends when there is none.
    // Returns true when an element was replaced.
    bool updateOrAppend(T item) {
        if (auto it = m_index.find(m_idOf(item)); it != m_index.end()) {
            m_items[it->second] = std::move(item);
            return true;
        }
        append(std::move(item));
        return false;
    }

    bool remove(const Id& id) {
        auto it = m_index.find(id);
        if (it == m_index.end()) return false;
        const std::size_t position = it->second;
        m_index.erase(it);
        if (position == m_front) {
            dropFront(1);
            return true;
        }
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(position));
        reindexFrom(position);
        return true;
    }

    // Removes every element whose id is in `ids` (any container of ids), keeping the others' order.
    // Returns how many were removed.
    template <typename Ids> std::size_t removeIds(const Ids& ids) {
        std::size_t removed = 0;
        std::size_t firstGap = m_items.size();
        // Marks by position, so that telling removed from kept costs no look-up.
        std::vector<bool> gone;
        for (const auto& id : ids) {
            auto it = m_index.find(id);
            if (it == m_index.end()) continue;
            if (gone.empty()) gone.resize(m_items.size());
            gone[it->second] = true;
            firstGap = std::min(firstGap, it->second);
            m_index.erase(it);
            ++removed;
        }
        if (removed == 0) return 0;
        // When the removed elements are exactly the first ones, the front moves and nothing else is
        // touched.
        std::size_t leading = 0;
        while (leading < removed && gone[m_front + leading]) ++leading;
        if (leading == removed) {
            dropFront(removed);
            return removed;
        }
        // Where each element from the first gap on moves to; the index entries are then moved by
        // position, without hashing an id again.
        std::vector<std::size_t> movedTo(m_items.size() - firstGap);
        std::size_t write = firstGap;
        for (std::size_t read = firstGap; read < m_items.size(); ++read) {
            if (gone[read]) continue;
            if (write != read) m_items[write] = std::move(m_items[read]);
            movedTo[read - firstGap] = write;
            ++write;
        }
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(write), m_items.end());
        for (auto& [id, position] : m_index) {
            if (position >= firstGap) position = movedTo[position - firstGap];
        }
        return removed;
    }

    // Removes the first `count` elements (all when fewer) and returns them in order.
    OrderedSet takeFirst(std::size_t count) {
        OrderedSet taken(m_idOf);
        count = std::min(count, size());
        for (std::size_t i = 0; i < count; ++i) {
            T& item = m_items[m_front + i];
            m_index.erase(m_idOf(item));
            taken.append(std::move(item));
        }
        dropFront(count);
        return taken;
    }

    // Keeps the elements for which `keep` is true, in order.
    template <typename Pred> void retain(Pred keep) {
        compact();
        std::erase_if(m_items, [&](const T& item) { return !keep(item); });
        m_index.clear();
        reindexFrom(0);
    }

    void clear() {
        m_items.clear();
        m_index.clear();
        m_front = 0;
    }

    // The same elements in the same order.
    friend bool operator==(const OrderedSet& a, const OrderedSet& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

    // Stable: elements that compare equal keep their relative order.
    template <typename Less> void sort(Less less) {
        compact();
        std::stable_sort(m_items.begin(), m_items.end(), less);
        reindexFrom(0);
    }

private:
    void reindexFrom(std::size_t from) {
        for (std::size_t i = std::max(from, m_front); i < m_items.size(); ++i) {
            m_index.insert_or_assign(m_idOf(m_items[i]), i);
        }
    }
    // The first `count` elements are already out of the index. Their slots are released once they
    // outnumber the live elements, so the cost stays proportional to what is taken.
    void dropFront(std::size_t count) {
        m_front += count;
        if (m_front == m_items.size()) {
            clear();
        } else if (m_front > size()) {
            compact();
        }
    }
    void compact() {
        if (m_front == 0) return;
        m_items.erase(m_items.begin(), m_items.begin() + static_cast<std::ptrdiff_t>(m_front));
        m_front = 0;
        reindexFrom(0);
    }

    IdFn m_idOf;
    std::vector<T> m_items;
    // Elements before this position have been taken from the front and are no longer members.
    std::size_t m_front = 0;
    std::unordered_map<Id, std::size_t, detail::OrderedSetHash<Id>> m_index;
};

} // namespace glimmerdeck
