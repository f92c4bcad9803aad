#pragma once

#include "core/GlimmerdeckError.h"

#include <QCoroTask>
#include <QUrl>

#include <optional>

namespace glimmerdeck::sources {

// Where the user's Desktop folder is, and whether it can be read.
struct DesktopSourceAccess {
    class AccessError : public GlimmerdeckError {
    public:
        enum class Code { desktopUnavailable };
        explicit AccessError(Code code);
        Code code() const noexcept { return m_code; }

    private:
        Code m_code;
    };

    // The XDG Desktop folder. None when the user's folder settings point it at the home folder itself,
    // which is how a desktop without a Desktop folder is configured.
    static std::optional<QUrl> desktopDirectoryURL();
    // True when the canonical paths of `url` and of the Desktop folder are equal.
    static bool isDesktopFolder(const QUrl& url);
    // The Desktop folder once it has been listed successfully (off the calling thread). Throws
    // AccessError(desktopUnavailable) when there is none, FolderListing::Error when it cannot be read.
    static QCoro::Task<QUrl> verifyDesktopAccess();
};

} // namespace glimmerdeck::sources
