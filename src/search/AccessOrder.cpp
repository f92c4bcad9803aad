#include "search/AccessOrder.h"

namespace glimmerdeck::search {

AccessOrder::AccessOrder(const QStringList& ids) {
    m_positions.reserve(ids.size());
    for (const QString& id : ids) {
        if (m_positions.contains(id)) continue;
        m_positions.insert(id, m_order.insert(m_order.end(), id));
    }
}

void AccessOrder::touch(const QStringList& ids) {
    QSet<QString> seen;
    seen.reserve(ids.size());
    for (const QString& id : ids) {
        if (seen.contains(id)) continue;
        seen.insert(id);
        if (const auto it = m_positions.find(id); it != m_positions.end()) {
            m_order.splice(m_order.end(), m_order, *it);
        } else {
            m_positions.insert(id, m_order.insert(m_order.end(), id));
        }
    }
}

void AccessOrder::remove(const QSet<QString>& ids) {
    for (const QString& id : ids) {
        const auto it = m_positions.find(id);
        if (it == m_positions.end()) continue;
        m_order.erase(*it);
        m_positions.erase(it);
    }
}

void AccessOrder::clear() {
    m_positions.clear();
    m_order.clear();
}

QStringList AccessOrder::toList() const { return QStringList(m_order.cbegin(), m_order.cend()); }

} // namespace glimmerdeck::search
