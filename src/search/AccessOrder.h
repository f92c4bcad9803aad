#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <list>

namespace glimmerdeck::search {

// Cached ids from the least to the most recently used. Touching, removing and finding an id cost O(1)
// each, so that the few ids of a library change cost what changed however many the order holds.
// Move-only: its index points into its own list.
class AccessOrder {
public:
    AccessOrder() = default;
    // `ids` least recent first; a repeated id keeps its first place.
    explicit AccessOrder(const QStringList& ids);
    AccessOrder(AccessOrder&&) = default;
    AccessOrder& operator=(AccessOrder&&) = default;
    AccessOrder(const AccessOrder&) = delete;
    AccessOrder& operator=(const AccessOrder&) = delete;

    qsizetype size() const { return m_positions.size(); }
    bool isEmpty() const { return m_positions.isEmpty(); }
    bool contains(const QString& id) const { return m_positions.contains(id); }
    // The ids become the most recent, in the order of their first occurrence in `ids`.
    void touch(const QStringList& ids);
    void remove(const QSet<QString>& ids);
    void clear();
    // Least recent first.
    QStringList toList() const;

private:
    std::list<QString> m_order;
    QHash<QString, std::list<QString>::iterator> m_positions;
};

} // namespace glimmerdeck::search
