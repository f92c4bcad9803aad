#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <QCoroTask>

namespace glimmerdeck::search {

// The stored duplicate signatures of assets; a store failure is thrown.
class DuplicateSignaturesProviding {
public:
    virtual ~DuplicateSignaturesProviding() = default;
    virtual QCoro::Task<QHash<QString, QString>> duplicateSignatures(QSet<QString> assetIds) = 0;
};

} // namespace glimmerdeck::search
