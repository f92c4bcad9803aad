#pragma once

#include <QCoroTask>
#include <QUrl>

namespace glimmerdeck::naming {

// What the renamer needs of the library view model, which lives above this folder: bringing the
// library up to date for a renamed file (and announcing the rename). Main thread.
class RenamedScreenshotHandling {
public:
    virtual ~RenamedScreenshotHandling() = default;

    // Throws when the library could not take the rename in; the renamer then renames the file back.
    virtual QCoro::Task<> handleScreenshotRenamed(QUrl original, QUrl renamed) = 0;
};

} // namespace glimmerdeck::naming
