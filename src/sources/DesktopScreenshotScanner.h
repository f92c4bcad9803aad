#pragma once

#include "core/CancellationToken.h"
#include "library/ScreenshotSourceSet.h"
#include "platform/fileattributes/FileAttributes.h"

#include <QDateTime>
#include <QUrl>

#include <functional>
#include <optional>

namespace glimmerdeck::sources {

// Walks a folder tree for image files: every regular file whose type the image decoder reads,
// whatever its name. Hidden files and folders (a leading ".") are skipped, symbolic links are never
// followed, and a file's type comes from its name; only a file without an extension is sniffed.
// Stateless; callable from any thread.
class DesktopScreenshotScanner {
public:
    struct ScanResult {
        library::ScreenshotSourceSet sources; // in enumeration order, each once
        // No cutoff, no error while walking or reading a file, not cancelled: the sources are the
        // folder's whole content.
        bool isComplete = false;
    };
    struct CountResult {
        int count = 0;
        bool isComplete = false; // no error while walking, not cancelled
    };

    // The image files of the tree; with a cutoff only those dated at or after it (by the earlier of
    // birth and modification, as their creation dates). Cancellation returns what was found so far.
    ScanResult scanFolder(const QUrl& folder, std::optional<QDateTime> cutoff = std::nullopt,
                          const CancellationToken& token = {}) const;
    // The same walk and test, keeping only the `limit` newest files whose folder's canonical path `keep`
    // accepts (by creation date, equal dates by ascending path), newest first; the count is of every
    // image file found. Reads each file's attributes but makes an asset only of those kept; logs
    // nothing and is no listing.
    struct NewestResult {
        library::ScreenshotSourceSet sources;
        int count = 0;
        bool isComplete = false; // no error while walking or reading a file, not cancelled
    };
    NewestResult scanNewest(const QUrl& folder, int limit, const std::function<bool(const QString& folderPath)>& keep,
                            const CancellationToken& token = {}) const;
    // The same walk and test, counting only; reads no file's attributes and logs nothing.
    CountResult countScreenshotFiles(const QUrl& folder, const CancellationToken& token = {}) const;

    // How often the folder (any spelling of it) was listed in this process, by scanFolder or by a walk
    // recorded with recordListing; each scanFolder listing also logs "listed <folder>: N files" at
    // debug level. Thread-safe.
    static int listingCount(const QUrl& folder);
    // Counts and observes a listing made by a walk of its own (the library's Desktop scans), as
    // scanFolder does its listings. Thread-safe.
    static void recordListing(const QUrl& folder);
    // Called on the listing's thread as each listing begins (tests watch where folders are listed);
    // an empty function removes it. Set it while no listing runs.
    static void setListingObserver(std::function<void(const QUrl& folder)> observer);

    // The image test on a file of the given kind (as found, links not followed): a regular file whose
    // extension names a decodable type, or, without an extension, whose first bytes do.
    static bool isSupportedImageFile(const QString& path, platform::FileKind kind);
    // True when the canonical path of `url` is the folder's canonical path or lies below it.
    static bool isURLWithinFolder(const QUrl& url, const QUrl& folder);
    // The same test on paths already canonical (a trailing "/" on either is ignored).
    static bool isPathWithinFolder(const QString& canonicalPath, const QString& canonicalFolderPath);
};

} // namespace glimmerdeck::sources
