#pragma once

#include "ui/models/MainWindowCommand.h"

#include <QObject>

#include <cstdint>
#include <optional>

namespace glimmerdeck::ui {

// The channel through which requests reach the main window: the latest command and a version that
// rises by one with every publication. A consumer remembers the last version it handled, so commands
// published before it looks are handled once, as the latest. Main thread only.
class AppCommandRouter : public QObject {
    Q_OBJECT

public:
    const std::optional<MainWindowCommand>& latestMainWindowCommand() const { return m_latest; }
    std::uint64_t mainWindowCommandVersion() const { return m_version; }

    // Stores the command, then raises the version, with nothing in between: an observer never sees
    // a version whose command has not been stored. An equal command is stored without notification.
    void publish(const MainWindowCommand& command);

Q_SIGNALS:
    void latestMainWindowCommandChanged();
    void mainWindowCommandVersionChanged();

private:
    std::optional<MainWindowCommand> m_latest;
    std::uint64_t m_version = 0;
};

} // namespace glimmerdeck::ui
