/*
 * Builds the rename errors through four factories, each pairing a code with its text; the errno
 * stays 0 except for posix().
 */
#include "naming/ScreenshotRenameError.h"

#include <cerrno>
#include <system_error>

namespace glimmerdeck::naming {

ScreenshotRenameError::ScreenshotRenameError(Code code, int errorNumber, const QString& description)
    : GlimmerdeckError(description), m_code(code), m_errorNumber(errorNumber) {}

ScreenshotRenameError ScreenshotRenameError::invalidFileName() {
    return {Code::invalidFileName, 0, QStringLiteral("The new name isn’t a valid file name.")};
}

ScreenshotRenameError ScreenshotRenameError::fileExists() {
    return {Code::fileExists, 0, QStringLiteral("A file with the new name already exists.")};
}

ScreenshotRenameError ScreenshotRenameError::noSuchFile() {
    return {Code::noSuchFile, 0, QStringLiteral("The file doesn’t exist or was replaced.")};
}

ScreenshotRenameError ScreenshotRenameError::posix(int errorNumber) {
    // posix(0) or posix(-1) becomes EIO, so a failure is not described with the text for success
    // and errorNumber() stays positive for this code.
    const int known = errorNumber > 0 ? errorNumber : EIO;
    return {Code::posix, known, QString::fromStdString(std::generic_category().message(known))};
}

} // namespace glimmerdeck::naming
