#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace glimmerdeck::library {

// The capture date of one screenshot, as recorded in asset_dates.
struct AssetDateRecord {
    enum class SourceKind { folder, photos };

    QString assetId;
    std::optional<QDateTime> createdAt; // absent when unknown
    SourceKind sourceKind = SourceKind::folder;

    static QString rawValue(SourceKind kind) {
        return kind == SourceKind::photos ? QStringLiteral("photos") : QStringLiteral("folder");
    }

    friend bool operator==(const AssetDateRecord&, const AssetDateRecord&) = default;
};

} // namespace glimmerdeck::library
