#include "sources/ClipboardPipeError.h"

#include <cstring>

namespace glimmerdeck::sources {

namespace {

QString describeCode(ClipboardPipeError::Code code, int systemError) {
    const QString reason = QString::fromLocal8Bit(std::strerror(systemError));
    switch (code) {
    case ClipboardPipeError::Code::executableNotLoadable:
        return QStringLiteral("The app's executable could not be found.");
    case ClipboardPipeError::Code::launchFailed:
        return QStringLiteral("The clipboard reader could not be started: %1").arg(reason);
    case ClipboardPipeError::Code::fileReadCorruptFile:
        return QStringLiteral("The copied image could not be read because it isn't in the correct format.");
    case ClipboardPipeError::Code::readFailed:
        return QStringLiteral("The copied image could not be read: %1").arg(reason);
    }
    return {};
}

} // namespace

ClipboardPipeError::ClipboardPipeError(Code code, int systemError)
    : GlimmerdeckError(describeCode(code, systemError)), m_code(code), m_systemError(systemError) {}

} // namespace glimmerdeck::sources
