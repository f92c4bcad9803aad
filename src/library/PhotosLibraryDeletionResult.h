#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace glimmerdeck::library {

// How one deletion of Photos items ended, as the library reported it: its success flag and, when an
// error came with it, the error's domain, code and description for people. No error fields without
// an error.
struct PhotosLibraryDeletionResult {
    bool success = false;
    std::optional<QString> errorDomain;
    std::optional<qint64> errorCode;
    std::optional<QString> errorDescription;

    friend bool operator==(const PhotosLibraryDeletionResult&, const PhotosLibraryDeletionResult&) = default;
};

} // namespace glimmerdeck::library
