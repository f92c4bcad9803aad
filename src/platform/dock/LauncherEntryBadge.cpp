/*
 * Broadcasts the launcher count as a D-Bus signal and remembers the last count sent, so that
 * repeated values cause no traffic.
 */
#include "platform/dock/LauncherEntryBadge.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace glimmerdeck::platform {

const QString LauncherEntryBadge::interfaceName = QStringLiteral("com.canonical.Unity.LauncherEntry");
const QString LauncherEntryBadge::objectPath = QStringLiteral("/com/glimmerdeck/LauncherEntry");

LauncherEntryBadge::LauncherEntryBadge(QDBusConnection bus, const QString& desktopEntryID)
    : m_bus(std::move(bus)), m_applicationURI(QStringLiteral("application://") + desktopEntryID) {}

// Sends a signal only if a badge is showing, since setCount returns early otherwise.
LauncherEntryBadge::~LauncherEntryBadge() { setCount(std::nullopt); }

void LauncherEntryBadge::setCount(std::optional<int> count) {
    // Must come before the comparison: 0 and negative counts become none, so they equal an already
    // hidden badge.
    if (count && *count <= 0) count.reset();
    if (count == m_shown) return;
    m_shown = count;
    send(count);
}

void LauncherEntryBadge::send(std::optional<int> count) const {
    QVariantMap properties;
    // The explicit qint64 fixes the D-Bus type as a 64-bit integer; a plain int would be sent as
    // 32-bit.
    if (count) properties.insert(QStringLiteral("count"), QVariant::fromValue(qint64{*count}));
    properties.insert(QStringLiteral("count-visible"), count.has_value());
    QDBusMessage update = QDBusMessage::createSignal(objectPath, interfaceName, QStringLiteral("Update"));
    update.setArguments({m_applicationURI, properties});
    // No dock listening or no session bus: the badge is simply not shown anywhere.
    m_bus.send(update);
}

} // namespace glimmerdeck::platform
