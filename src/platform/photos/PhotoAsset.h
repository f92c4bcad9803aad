#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace glimmerdeck::platform {

// One item of the photo library as the provider knows it at the moment it was fetched.
struct PhotoAsset {
    // Raw values of the kinds of item and of the subtype bits the system selects by.
    static constexpr int mediaTypeImage = 1;
    static constexpr std::uint32_t mediaSubtypeScreenshot = 4;

    // Stable for the life of the item; the key of every lookup. Never derived from a file name.
    QString localIdentifier;
    std::optional<QDateTime> creationDate;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    int mediaType = mediaTypeImage;
    std::uint32_t mediaSubtypes = mediaSubtypeScreenshot;
    // The item's file inside the library folder, '/' between sub-folders, when the provider keeps its
    // items as files; empty otherwise. What people know the item by, never a key.
    QString relativePath{};
    // Changes whenever the item's content is rewritten under the same identifier (a file of the folder
    // provider: its size and modification time); empty when the provider cannot tell. Apart from the
    // creation date and pixel size, which an edit may keep.
    QString contentRevision{};

    friend bool operator==(const PhotoAsset&, const PhotoAsset&) = default;
};

} // namespace glimmerdeck::platform
