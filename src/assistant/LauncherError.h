#pragma once

#include "core/GlimmerdeckError.h"

#include <QString>

namespace glimmerdeck::assistant {

// Why the launcher script could not be put in place; both cases carry the path they are about.
class LauncherError : public GlimmerdeckError {
public:
    enum class Kind { bundledToolMissing, launcherNotExecutable };

    // The bridge program at `path` is missing or not executable.
    static LauncherError bundledToolMissing(const QString& path);
    // The launcher at `path` is still not executable after its mode was set.
    static LauncherError launcherNotExecutable(const QString& path);

    Kind kind() const noexcept { return m_kind; }
    const QString& path() const noexcept { return m_path; }

private:
    LauncherError(Kind kind, const QString& description, const QString& path);

    Kind m_kind;
    QString m_path;
};

} // namespace glimmerdeck::assistant
