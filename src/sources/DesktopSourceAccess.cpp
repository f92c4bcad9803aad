/*
 * Resolves the Desktop folder through QStandardPaths; the comparison and the read check both start
 * from that lookup, so nothing is cached and a changed setting shows on the next call.
 */
#include "sources/DesktopSourceAccess.h"

#include "core/AsyncKit.h"
#include "library/CanonicalFileURL.h"
#include "sources/FolderListing.h"

#include <QDir>
#include <QStandardPaths>

namespace glimmerdeck::sources {

DesktopSourceAccess::AccessError::AccessError(Code code)
    : GlimmerdeckError(QStringLiteral("The Desktop folder is not available.")), m_code(code) {}

std::optional<QUrl> DesktopSourceAccess::desktopDirectoryURL() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // cleanPath drops a trailing slash, so "/home/u/" and "/home/u" compare equal and both give
    // none.
    if (desktop.isEmpty() || QDir::cleanPath(desktop) == QDir::cleanPath(QDir::homePath())) return std::nullopt;
    return QUrl::fromLocalFile(desktop);
}

bool DesktopSourceAccess::isDesktopFolder(const QUrl& url) {
    const auto desktop = desktopDirectoryURL();
    return desktop &&
           library::canonicalFilePath(url.toLocalFile()) == library::canonicalFilePath(desktop->toLocalFile());
}

QCoro::Task<QUrl> DesktopSourceAccess::verifyDesktopAccess() {
    auto check = runOn(Executor::pool(), [] {
        const auto desktop = desktopDirectoryURL();
        if (!desktop) throw AccessError(AccessError::Code::desktopUnavailable);
        // The entries are discarded: the listing is made only for the exception it throws on
        // failure.
        FolderListing::visibleEntries(desktop->toLocalFile());
        return *desktop;
    });
    co_return co_await std::move(check);
}

} // namespace glimmerdeck::sources
