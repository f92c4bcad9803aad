#pragma once

#include "core/CancellationToken.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace glimmerdeck::search {

// The fast stage's test of the descriptive texts (`texts`: asset id → normalised text): true for
// each candidate whose text matches the query (every query token found, no fuzzy matching).
// Candidates without text or with an empty one are skipped. Checks `cancellation` before each
// candidate and returns what it has when cancelled.
QHash<QString, bool> matchDescriptions(const QHash<QString, QString>& texts, const QString& query,
                                       const QStringList& candidateIDs, const CancellationToken& cancellation = {});

} // namespace glimmerdeck::search
