#pragma once

#include "core/GlimmerdeckError.h"

#include <QString>
#include <QStringList>

namespace glimmerdeck::sources {

// The direct entries of one folder, hidden ones (a leading ".") left out, as names in the order the
// file system gives them. A folder that cannot be listed is an error, unlike QDir, which reads it as
// empty.
struct FolderListing {
    class Error : public GlimmerdeckError {
    public:
        Error(const QString& folder, int errorNumber);
        int errorNumber() const noexcept { return m_errorNumber; }

    private:
        int m_errorNumber;
    };

    static QStringList visibleEntries(const QString& folder);
};

} // namespace glimmerdeck::sources
