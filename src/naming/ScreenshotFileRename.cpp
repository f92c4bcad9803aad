/*
 * Renames a screenshot file without replacing another. renameScreenshotFile() walks the numbered
 * candidates and hands each to renameExclusively(), which checks the file's identity and makes the
 * move. EEXIST leads to the next candidate, while another error ends the walk.
 */
#include "naming/ScreenshotFileRename.h"

#include "library/ScreenshotFileRevision.h"
#include "naming/CleanTitle.h"
#include "naming/ScreenshotRenameError.h"
#include "sources/DesktopScreenshotOrganizer.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace glimmerdeck::naming {

namespace {

constexpr int kCandidateLimit = 1000;

struct NameParts {
    QString base;
    QString extension; // without its dot; empty when the name has none
};

NameParts splitName(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at the start or the end makes no extension: ".png" and "a." are all base.
    if (dot <= 0 || dot == name.size() - 1) return {name, {}};
    return {name.left(dot), name.mid(dot + 1)};
}

QString candidateName(const QString& title, int number) {
    return number == 1 ? title : QStringLiteral("%1 (%2)").arg(title).arg(number);
}

} // namespace

QString screenshotBaseName(const QUrl& file) { return splitName(file.fileName()).base; }

bool isSameName(const QString& a, const QString& b) {
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

void renameExclusively(const QUrl& source, const QUrl& destination, const library::ScreenshotFileIdentity& identity,
                       NoReplaceMove move) {
    const QString from = source.toLocalFile();
    const auto current = library::ScreenshotFileRevision::read(from);
    if (!current || current->identity != identity) throw ScreenshotRenameError::noSuchFile();
    // On the linking road another file may have taken the name since the check above.
    bool replaced = false;
    // `replaced` records that this check failed, so that noSuchFile can be thrown below whatever
    // error the move reports.
    const auto isSameFile = [&identity, &replaced](const platform::FileAttributes& linked) {
        replaced = library::ScreenshotFileIdentity::of(linked) != identity;
        return !replaced;
    };
    const std::error_code error = move(from, destination.toLocalFile(), isSameFile);
    if (!error) return;
    if (replaced) throw ScreenshotRenameError::noSuchFile();
    // Only codes of the generic category are taken as errno values; a number from another category
    // could mean something else, so it becomes EIO.
    throw ScreenshotRenameError::posix(error.category() == std::generic_category() ? error.value() : EIO);
}

std::optional<QUrl> renameScreenshotFile(const QUrl& file, const QString& title,
                                         const library::ScreenshotFileIdentity& identity) {
    if (title.isEmpty() || cleanTitle(title) != title) throw ScreenshotRenameError::invalidFileName();
    const NameParts old = splitName(file.fileName());
    const QDir folder = QFileInfo(file.toLocalFile()).dir();
    for (int number = 1; number <= kCandidateLimit; ++number) {
        const QString candidate = candidateName(title, number);
        // Compared before the move, since the file would otherwise find its own name taken and go
        // on to a higher number. With the title "Cat", "Cat (2).png" becomes "Cat.png" when that
        // is free; when it is taken, number 2 matches the file's own name and nothing is renamed.
        if (isSameName(old.base, candidate)) return std::nullopt;
        const QString name = old.extension.isEmpty() ? candidate : candidate + QLatin1Char('.') + old.extension;
        const QUrl destination = QUrl::fromLocalFile(folder.filePath(name));
        try {
            renameExclusively(file, destination, identity);
        } catch (const ScreenshotRenameError& error) {
            if (error.code() == ScreenshotRenameError::Code::posix && error.errorNumber() == EEXIST) continue;
            throw;
        }
        // The old base decides, and the marker goes on the destination, where the file now is.
        if (sources::DesktopScreenshotOrganizer::isDefaultScreenshotName(old.base)) {
            sources::DesktopScreenshotOrganizer::markRenamedScreenshot(destination, identity);
        }
        return destination;
    }
    throw ScreenshotRenameError::fileExists();
}

} // namespace glimmerdeck::naming
