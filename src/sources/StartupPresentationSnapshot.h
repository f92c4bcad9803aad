#pragma once

#include "library/ViewMode.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace glimmerdeck::sources {

// The saved first grid page of the previous run and what it was saved for.
struct StartupPresentationSnapshot {
    // The startup scope a presentation belongs to; a saved presentation is shown only for an equal one.
    struct Configuration {
        QStringList roots;            // canonical paths of the saved folders
        std::optional<QString> folder; // canonical path of the selected folder
        bool photosOnly = false;
        bool recent = false;
        bool photosEnabled = false;

        bool matches(const Configuration& other) const { return *this == other; }
        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    static Configuration makeConfiguration(const QList<QUrl>& savedFolders, const library::ViewMode& viewMode,
                                           const std::optional<QUrl>& selectedFolder, bool photosEnabled);
};

} // namespace glimmerdeck::sources
