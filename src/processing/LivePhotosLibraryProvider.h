#pragma once

#include "core/Settings.h"
#include "processing/PhotosLibraryProviding.h"

#include <QString>

#include <memory>

namespace glimmerdeck::processing {

// The "PhotosLibraryEnabled" setting, read afresh on every question; false when never set.
class LivePhotosLibraryProvider final : public PhotosLibraryProviding {
public:
    static inline const QString enabledKey = QStringLiteral("PhotosLibraryEnabled");

    explicit LivePhotosLibraryProvider(std::shared_ptr<Settings> settings) : m_settings(std::move(settings)) {}
    bool isPhotosLibraryEnabled() const override { return m_settings->boolValue(enabledKey).value_or(false); }

private:
    std::shared_ptr<Settings> m_settings;
};

} // namespace glimmerdeck::processing
