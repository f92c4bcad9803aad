#pragma once

#include <QCoroTask>
#include <QUrl>

namespace glimmerdeck::sources {

// What the screenshot renamer, which lives above this folder, needs of the library: bringing it up to
// date for a renamed file (and announcing the rename). Main thread.
class RenamedScreenshotHandling {
public:
    virtual ~RenamedScreenshotHandling() = default;

    // Throws when the library could not take the rename in; the renamer then renames the file back.
    virtual QCoro::Task<> handleScreenshotRenamed(QUrl original, QUrl renamed) = 0;
};

} // namespace glimmerdeck::sources
