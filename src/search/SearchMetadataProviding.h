#pragma once

#include "library/ScreenshotSource.h"
#include "sources/ScreenshotContext.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace glimmerdeck::search {

// The texts search matches against: recognised texts, usable visual descriptions and capture
// contexts. Every read answers empty rather than failing.
class SearchMetadataProviding {
public:
    virtual ~SearchMetadataProviding() = default;
    virtual QCoro::Task<QHash<QString, QString>> ocrTexts(QStringList assetIds) = 0;
    virtual QCoro::Task<QHash<QString, std::optional<QString>>> screenshotInfos(QStringList assetIds) = 0;
    virtual QCoro::Task<QHash<QString, sources::ScreenshotContext>> contexts(QStringList assetIds) = 0;
    virtual QCoro::Task<std::optional<QString>> ocrText(library::ScreenshotSource asset) = 0;
    virtual QCoro::Task<std::optional<QString>> visualDescription(library::ScreenshotSource asset) = 0;
};

} // namespace glimmerdeck::search
