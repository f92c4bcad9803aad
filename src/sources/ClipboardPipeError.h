#pragma once

#include "core/GlimmerdeckError.h"

namespace glimmerdeck::sources {

// Why the clipboard worker could not be started, or why its frame pipe broke.
class ClipboardPipeError : public GlimmerdeckError {
public:
    enum class Code {
        executableNotLoadable, // our own executable's path is unknown
        launchFailed,          // the worker could not be started; systemError() says why
        fileReadCorruptFile,   // a frame was cut short or announced too many bytes
        readFailed,            // reading the pipe failed; systemError() says why
    };

    explicit ClipboardPipeError(Code code, int systemError = 0);

    Code code() const noexcept { return m_code; }
    // The errno behind launchFailed and readFailed, else 0.
    int systemError() const noexcept { return m_systemError; }

private:
    Code m_code;
    int m_systemError;
};

} // namespace glimmerdeck::sources
