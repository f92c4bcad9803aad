#pragma once

#include <QHash>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace glimmerdeck {

// A sequence in insertion order whose elements are unique by an id. Look-up by id is O(1); an
// element can be replaced in place; sorting is stable. Taking elements from the front costs only
// what is taken (a queue's batches); any other removal re-indexes the tail once, O(n), however many
// elements it removes, and an insertion before the end moves the index entries after it, O(n).
//
// Copies share their elements until one of them changes (implicit sharing, as Qt's containers): a
// library of many screenshots is handed to a search, a filter pass or another thread in O(1). As
// with Qt's containers, one set object is not to be used from two threads at once; copies may be.
template <typename T, typename IdFn> class OrderedSet {
public:
    using Id = std::remove_cvref_t<std::invoke_result_t<IdFn, const T&>>;
    using const_iterator = typename std::vector<T>::const_iterator;

    explicit OrderedSet(IdFn idOf = IdFn()) : m_idOf(std::move(idOf)) {}

    std::size_t size() const { return data().items.size() - data().front; }
    void reserve(std::size_t count) {
        Data& d = mutableData();
        d.items.reserve(d.front + count);
        d.index.reserve(qsizetype(count));
    }
    bool isEmpty() const { return size() == 0; }
    const T& operator[](std::size_t index) const { return data().items[data().front + index]; }
    const_iterator begin() const { return data().items.begin() + static_cast<std::ptrdiff_t>(data().front); }
    const_iterator end() const { return data().items.end(); }

    bool contains(const Id& id) const { return data().index.contains(id); }
    std::optional<std::size_t> indexOf(const Id& id) const {
        auto it = data().index.find(id);
        return it == data().index.end() ? std::nullopt : std::optional<std::size_t>(*it - data().front);
    }
    const T* find(const Id& id) const {
        auto it = data().index.find(id);
        return it == data().index.end() ? nullptr : &data().items[*it];
    }

    // Appends when the id is new; returns false (and changes nothing) when it is already present.
    bool append(T item) { return insert(std::move(item), size()); }

    // Inserts at `index` (clamped to the end) when the id is new.
    bool insert(T item, std::size_t index) {
        Id id = m_idOf(item);
        if (contains(id)) return false;
        const std::size_t position = data().front + std::min(index, size());
        Data& d = mutableData();
        d.items.insert(d.items.begin() + static_cast<std::ptrdiff_t>(position), std::move(item));
        // The elements after it move one place on: their index entries are moved by position, without
        // hashing an id again.
        if (position + 1 != d.items.size()) {
            for (std::size_t& entry : d.index)
                if (entry >= position) ++entry;
        }
        d.index.insert(std::move(id), position);
        return true;
    }

    // Replaces the element with the same id where it stands; appends when there is none.
    // Returns true when an element was replaced.
    bool updateOrAppend(T item) {
        if (const auto position = indexOf(m_idOf(item))) {
            Data& d = mutableData();
            d.items[d.front + *position] = std::move(item);
            return true;
        }
        append(std::move(item));
        return false;
    }

    bool remove(const Id& id) {
        if (!contains(id)) return false;
        Data& d = mutableData();
        auto it = d.index.find(id);
        const std::size_t position = *it;
        d.index.erase(it);
        if (position == d.front) {
            dropFront(1);
            return true;
        }
        d.items.erase(d.items.begin() + static_cast<std::ptrdiff_t>(position));
        reindexFrom(position);
        return true;
    }

    // Removes every element whose id is in `ids` (any container of ids), keeping the others' order.
    // Returns how many were removed.
    template <typename Ids> std::size_t removeIds(const Ids& ids) {
        bool any = false;
        for (const auto& id : ids) {
            if ((any = contains(id))) break;
        }
        if (!any) return 0;
        Data& d = mutableData();
        std::size_t removed = 0;
        std::size_t firstGap = d.items.size();
        // Marks by position, so that telling removed from kept costs no look-up.
        std::vector<bool> gone;
        for (const auto& id : ids) {
            auto it = d.index.find(id);
            if (it == d.index.end()) continue;
            if (gone.empty()) gone.resize(d.items.size());
            gone[*it] = true;
            firstGap = std::min(firstGap, *it);
            d.index.erase(it);
            ++removed;
        }
        // When the removed elements are exactly the first ones, the front moves and nothing else is
        // touched.
        std::size_t leading = 0;
        while (leading < removed && gone[d.front + leading]) ++leading;
        if (leading == removed) {
            dropFront(removed);
            return removed;
        }
        // Where each element from the first gap on moves to; the index entries are then moved by
        // position, without hashing an id again.
        std::vector<std::size_t> movedTo(d.items.size() - firstGap);
        std::size_t write = firstGap;
        for (std::size_t read = firstGap; read < d.items.size(); ++read) {
            if (gone[read]) continue;
            if (write != read) d.items[write] = std::move(d.items[read]);
            movedTo[read - firstGap] = write;
            ++write;
        }
        d.items.erase(d.items.begin() + static_cast<std::ptrdiff_t>(write), d.items.end());
        for (std::size_t& position : d.index) {
            if (position >= firstGap) position = movedTo[position - firstGap];
        }
        return removed;
    }

    // Removes the first `count` elements (all when fewer) and returns them in order.
    OrderedSet takeFirst(std::size_t count) {
        OrderedSet taken(m_idOf);
        count = std::min(count, size());
        if (count == 0) return taken;
        Data& d = mutableData();
        for (std::size_t i = 0; i < count; ++i) {
            T& item = d.items[d.front + i];
            d.index.remove(m_idOf(item));
            taken.append(std::move(item));
        }
        dropFront(count);
        return taken;
    }

    // Keeps the elements for which `keep` is true, in order.
    template <typename Pred> void retain(Pred keep) {
        if (isEmpty()) return;
        compact();
        Data& d = mutableData();
        std::erase_if(d.items, [&](const T& item) { return !keep(item); });
        d.index.clear();
        reindexFrom(0);
    }

    void clear() { m_data.reset(); }

    // The same elements in the same order.
    friend bool operator==(const OrderedSet& a, const OrderedSet& b) {
        if (a.m_data == b.m_data) return true;
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

    // True when both hold the very same elements, shared and unchanged since one was copied from the
    // other: tells in O(1) that a list did not move while a copy of it was worked on elsewhere.
    bool isSharedWith(const OrderedSet& other) const { return m_data == other.m_data; }

    // Stable: elements that compare equal keep their relative order.
    template <typename Less> void sort(Less less) {
        if (isEmpty()) return;
        compact();
        Data& d = mutableData();
        std::stable_sort(d.items.begin(), d.items.end(), less);
        reindexFrom(0);
    }

private:
    struct Data {
        std::vector<T> items;
        // Elements before this position have been taken from the front and are no longer members.
        std::size_t front = 0;
        // Qt's hash keeps its entries in a few large blocks rather than one allocation per element, so
        // copying or freeing the index of a large set costs a few allocations, not one per element.
        QHash<Id, std::size_t> index;
    };

    const Data& data() const {
        static const Data empty;
        return m_data ? *m_data : empty;
    }
    // This set's own elements, copied first when another set shares them.
    Data& mutableData() {
        if (!m_data) m_data = std::make_shared<Data>();
        else if (m_data.use_count() > 1) m_data = std::make_shared<Data>(*m_data);
        return *m_data;
    }

    void reindexFrom(std::size_t from) {
        Data& d = mutableData();
        for (std::size_t i = std::max(from, d.front); i < d.items.size(); ++i) {
            d.index.insert(m_idOf(d.items[i]), i);
        }
    }
    // The first `count` elements are already out of the index. Their slots are released once they
    // outnumber the live elements, so the cost stays proportional to what is taken.
    void dropFront(std::size_t count) {
        Data& d = mutableData();
        d.front += count;
        if (d.front == d.items.size()) {
            clear();
        } else if (d.front > size()) {
            compact();
        }
    }
    void compact() {
        if (data().front == 0) return;
        Data& d = mutableData();
        d.items.erase(d.items.begin(), d.items.begin() + static_cast<std::ptrdiff_t>(d.front));
        d.front = 0;
        reindexFrom(0);
    }

    IdFn m_idOf;
    std::shared_ptr<Data> m_data; // none: empty
};

} // namespace glimmerdeck
