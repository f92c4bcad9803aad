#pragma once

#include "core/GlimmerdeckError.h"

namespace glimmerdeck::naming {

// Why a screenshot file was not renamed. Nothing was renamed whenever one is thrown.
class ScreenshotRenameError : public GlimmerdeckError {
public:
    enum class Code {
        invalidFileName, // the title is empty or not a clean title
        fileExists,      // every numbered name is taken
        noSuchFile,      // the file is gone, no regular file, or another file bears its name
        posix,           // the file system refused the rename; errorNumber() says why
    };

    static ScreenshotRenameError invalidFileName();
    static ScreenshotRenameError fileExists();
    static ScreenshotRenameError noSuchFile();
    // An errno value; one that is no error code (0 or below) is reported as EIO.
    static ScreenshotRenameError posix(int errorNumber);

    Code code() const noexcept { return m_code; }
    // The errno value of a posix error, 0 for the other codes.
    int errorNumber() const noexcept { return m_errorNumber; }

private:
    ScreenshotRenameError(Code code, int errorNumber, const QString& description);

    Code m_code;
    int m_errorNumber;
};

} // namespace glimmerdeck::naming
