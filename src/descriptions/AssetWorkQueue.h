#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <list>
#include <optional>
#include <utility>

namespace glimmerdeck::descriptions {

// Asset ids in a chosen order, each at most once and carrying a value: the description service's queue
// (id → screenshot) and its pending refreshes (id → revision). Every operation but ids() is O(1), so
// a library of a hundred thousand screenshots can be queued, reordered and thinned one id at a time.
template <typename T> class AssetWorkQueue {
public:
    qsizetype size() const { return m_index.size(); }
    void reserve(qsizetype count) { m_index.reserve(count); }
    bool isEmpty() const { return m_index.isEmpty(); }
    bool contains(const QString& id) const { return m_index.contains(id); }

    const T* find(const QString& id) const {
        const auto it = m_index.constFind(id);
        return it == m_index.cend() ? nullptr : &(*it)->second;
    }

    // Adds at the back, or at the front; an id already present keeps its place and its value.
    bool pushBack(const QString& id, T value) { return insert(m_entries.end(), id, std::move(value)); }
    bool pushFront(const QString& id, T value) { return insert(m_entries.begin(), id, std::move(value)); }

    // Sets the value of an id already present where it stands, or appends the id.
    void assign(const QString& id, T value) {
        if (const auto it = m_index.find(id); it != m_index.end()) (*it)->second = std::move(value);
        else pushBack(id, std::move(value));
    }

    // Moves an id already present to the back; false when it is absent.
    bool moveToBack(const QString& id) {
        const auto it = m_index.find(id);
        if (it == m_index.end()) return false;
        m_entries.splice(m_entries.end(), m_entries, *it);
        return true;
    }

    // The removed value, or nothing when the id was absent.
    std::optional<T> remove(const QString& id) {
        const auto it = m_index.find(id);
        if (it == m_index.end()) return std::nullopt;
        std::optional<T> value(std::move((*it)->second));
        m_entries.erase(*it);
        m_index.erase(it);
        return value;
    }

    const std::pair<QString, T>* front() const { return m_entries.empty() ? nullptr : &m_entries.front(); }

    std::optional<std::pair<QString, T>> popFront() {
        if (m_entries.empty()) return std::nullopt;
        std::optional<std::pair<QString, T>> first(std::move(m_entries.front()));
        m_index.remove(first->first);
        m_entries.pop_front();
        return first;
    }

    // The ids in order (a copy: the queue may change while a caller works through them).
    QStringList ids() const {
        QStringList out;
        out.reserve(size());
        for (const auto& entry : m_entries) out.append(entry.first);
        return out;
    }

    void clear() {
        m_entries.clear();
        m_index.clear();
    }

private:
    using Entries = std::list<std::pair<QString, T>>;

    bool insert(typename Entries::iterator position, const QString& id, T value) {
        if (m_index.contains(id)) return false;
        m_index.insert(id, m_entries.emplace(position, id, std::move(value)));
        return true;
    }

    Entries m_entries;
    QHash<QString, typename Entries::iterator> m_index;
};

} // namespace glimmerdeck::descriptions
