#pragma once

#include <QSet>
#include <QString>

namespace glimmerdeck::search {

// One asset's token set for the token index.
struct TextIndexUpdate {
    QString id;
    QSet<QString> tokens;
};

} // namespace glimmerdeck::search
