#pragma once

#include "library/ScreenshotFileIdentity.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QUrl>

#include <optional>
#include <variant>

namespace glimmerdeck::naming {

// One file of a naming run, with the identity it had when the run's scope was resolved.
struct ScreenshotNamingFile {
    QUrl url;
    library::ScreenshotFileIdentity identity;

    friend bool operator==(const ScreenshotNamingFile&, const ScreenshotNamingFile&) = default;
};

// What a naming run covers: a selection of files, or the screenshots of a folder tree, optionally
// only those created before a date.
class ScreenshotNamingScope {
public:
    struct Files {
        QList<QUrl> urls;
    };
    struct Folder {
        QUrl folder;
        std::optional<QDateTime> createdBefore;
    };

    ScreenshotNamingScope(Files files) : m_case(std::move(files)) {}
    ScreenshotNamingScope(Folder folder) : m_case(std::move(folder)) {}

    const std::variant<Files, Folder>& scopeCase() const { return m_case; }

    // The scope's regular files in order, each once (the first occurrence of a URL stays), each with
    // its identity; a file that cannot be examined is left out. A folder's are the screenshot files
    // (DesktopScreenshotOrganizer::isScreenshotFile) of its scan that lie within it, with a known
    // creation date strictly before `createdBefore` when that is set. Runs on the thread pool and
    // never throws.
    QCoro::Task<QList<ScreenshotNamingFile>> resolveFiles() const;

private:
    std::variant<Files, Folder> m_case;
};

} // namespace glimmerdeck::naming
