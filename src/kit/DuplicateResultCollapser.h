#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace glimmerdeck {

// The outcome of folding duplicates in an ordered result list.
template <typename Item> struct DuplicateResultCollapse {
    QList<Item> representatives;                                // input order, members removed
    QHash<Item, QList<Item>> duplicateMembersByRepresentative; // only representatives with members
};

// Folds items that share a non-empty duplicate key into the first item of that key. Works for any
// item type with qHash and equality; keeps no state.
namespace DuplicateResultCollapser {

template <typename Item>
DuplicateResultCollapse<Item> collapse(const QList<Item>& items, const QHash<Item, QString>& duplicateKeys) {
    DuplicateResultCollapse<Item> result;
    result.representatives.reserve(items.size());
    QHash<QString, Item> representativeByKey;
    for (const Item& item : items) {
        const auto keyIt = duplicateKeys.constFind(item);
        if (keyIt == duplicateKeys.constEnd() || keyIt.value().isEmpty()) {
            result.representatives.append(item);
            continue;
        }
        const auto repIt = representativeByKey.constFind(keyIt.value());
        if (repIt == representativeByKey.constEnd()) {
            representativeByKey.insert(keyIt.value(), item);
            result.representatives.append(item);
        } else {
            result.duplicateMembersByRepresentative[repIt.value()].append(item);
        }
    }
    return result;
}

template <typename Item> qsizetype duplicateCount(const QHash<Item, QList<Item>>& membersByRepresentative) {
    qsizetype count = 0;
    for (const QList<Item>& members : membersByRepresentative) count += members.size();
    return count;
}

// Widens a selection to whole duplicate groups; an empty key counts as a key here.
template <typename Item> QSet<Item> expand(const QSet<Item>& selection, const QHash<Item, QString>& duplicateKeys) {
    QSet<QString> keys;
    for (const Item& item : selection) {
        const auto it = duplicateKeys.constFind(item);
        if (it != duplicateKeys.constEnd()) keys.insert(it.value());
    }
    if (keys.isEmpty()) return selection;
    QSet<Item> expanded = selection;
    for (auto it = duplicateKeys.constBegin(); it != duplicateKeys.constEnd(); ++it)
        if (keys.contains(it.value())) expanded.insert(it.key());
    return expanded;
}

} // namespace DuplicateResultCollapser
} // namespace glimmerdeck
