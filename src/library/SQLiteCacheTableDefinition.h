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

// A column added to a table after its first release: a database whose table lacks it runs
// `statements` (the ALTER TABLE first) in one transaction when it is opened.
struct AddedColumn {
    QString table;
    QString column;
    QStringList statements;
};
const QList<AddedColumn>& addedColumns();

} // namespace SQLiteCacheTables

} // namespace glimmerdeck::library
