#pragma once

#include <QHashFunctions>
#include <QString>

namespace glimmerdeck::ui {

// One line of the detail inspector's Info tab.
struct DetailInfoRow {
    QString label;
    QString value;

    friend bool operator==(const DetailInfoRow&, const DetailInfoRow&) = default;
};

inline size_t qHash(const DetailInfoRow& row, size_t seed = 0) noexcept { return qHashMulti(seed, row.label, row.value); }

} // namespace glimmerdeck::ui
