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
// element can be replaced in place; sorting is stable. Removal re-indexes the tail (O(n)).
template <typename T, typename IdFn> class OrderedSet {
public:
    using Id = std::remove_cvref_t<std::invoke_result_t<IdFn, const T&>>;
    using const_iterator = typename std::vector<T>::const_iterator;

    explicit OrderedSet(IdFn idOf = IdFn()) : m_idOf(std::move(idOf)) {}

    std::size_t size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.empty(); }
    const T& operator[](std::size_t index) const { return m_items[index]; }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    const std::vector<T>& elements() const { return m_items; }

    bool contains(const Id& id) const { return m_index.contains(id); }
    std::optional<std::size_t> indexOf(const Id& id) const {
        auto it = m_index.find(id);
        return it == m_index.end() ? std::nullopt : std::optional<std::size_t>(it->second);
    }
    const T* find(const Id& id) const {
        auto it = m_index.find(id);
        return it == m_index.end() ? nullptr : &m_items[it->second];
    }

    // Appends when the id is new; returns false (and changes nothing) when it is already present.
    bool append(T item) { return insert(std::move(item), m_items.size()); }

    // Inserts at `index` (clamped to the end) when the id is new.
    bool insert(T item, std::size_t index) {
        Id id = m_idOf(item);
        if (m_index.contains(id)) return false;
        index = std::min(index, m_items.size());
        m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
        if (index + 1 == m_items.size()) {
            m_index.emplace(std::move(id), index);
        } else {
            reindexFrom(index);
        }
        return true;
    }

    // Replaces the element with the same id where it stands; appends when there is none.
    // Returns true when an element was replaced.
    bool updateOrAppend(T item) {
        if (auto index = indexOf(m_idOf(item))) {
            m_items[*index] = std::move(item);
            return true;
        }
        append(std::move(item));
        return false;
    }

    bool remove(const Id& id) {
        auto it = m_index.find(id);
        if (it == m_index.end()) return false;
        const std::size_t index = it->second;
        m_index.erase(it);
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
        reindexFrom(index);
        return true;
    }

    // Keeps the elements for which `keep` is true, in order.
    template <typename Pred> void retain(Pred keep) {
        std::erase_if(m_items, [&](const T& item) { return !keep(item); });
        m_index.clear();
        reindexFrom(0);
    }

    void clear() {
        m_items.clear();
        m_index.clear();
    }

    // Stable: elements that compare equal keep their relative order.
    template <typename Less> void sort(Less less) {
        std::stable_sort(m_items.begin(), m_items.end(), less);
        reindexFrom(0);
    }

private:
    void reindexFrom(std::size_t from) {
        for (std::size_t i = from; i < m_items.size(); ++i) m_index.insert_or_assign(m_idOf(m_items[i]), i);
    }

    IdFn m_idOf;
    std::vector<T> m_items;
    std::unordered_map<Id, std::size_t, detail::OrderedSetHash<Id>> m_index;
};

} // namespace glimmerdeck
