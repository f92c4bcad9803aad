#pragma once

#include "core/GlimmerdeckError.h"

#include <QString>

namespace glimmerdeck::assistant {

// The errors of the assistant's query service: a domain, a code and a description that the
// assistant server hands on as a tool error.
class ScreenshotError : public GlimmerdeckError {
public:
    enum class Code {
        invalidDateQuery = 2,       // the tool registry's code for invalid arguments
        notFound = 3,
        captureDateUnavailable = 4,
    };

    ScreenshotError(Code code, const QString& description) : GlimmerdeckError(description), m_code(code) {}

    static QString domain() { return QStringLiteral("ScreenshotError"); }
    Code code() const noexcept { return m_code; }

    static ScreenshotError invalidDateQuery();
    static ScreenshotError notFound();
    static ScreenshotError captureDateUnavailable();

private:
    Code m_code;
};

} // namespace glimmerdeck::assistant
