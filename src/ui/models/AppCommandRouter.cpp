/*
 * Stores the latest command and counts publications, so publishing an equal command again still
 * notifies through the version.
 */
#include "ui/models/AppCommandRouter.h"

namespace glimmerdeck::ui {

void AppCommandRouter::publish(const MainWindowCommand& command) {
    const bool changed = m_latest != command;
    m_latest = command;
    if (changed) Q_EMIT latestMainWindowCommandChanged();
    ++m_version;
    Q_EMIT mainWindowCommandVersionChanged();
}

} // namespace glimmerdeck::ui
