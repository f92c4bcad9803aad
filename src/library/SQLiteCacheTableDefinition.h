#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace glimmerdeck::library {

struct SQLiteCacheTableDefinition {
    QString name;
    QString primaryKeyColumn;
};

namespace SQLiteCacheTables {

// The fourteen tables every generic operation may touch, by name. Any other name is refused before
// SQL text is built, so caller text never reaches a statement except through this list.
const QHash<QString, SQLiteCacheTableDefinition>& definitions();

// The CREATE statements in creation order.
const QStringList& createStatements();

// Tables of earlier versions, dropped on every opening, in order.
const QStringList& legacyTables();

} // namespace SQLiteCacheTables

} // namespace glimmerdeck::library
