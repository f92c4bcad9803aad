/*
 * Runs a badge and a listening dock on a private D-Bus daemon and checks which count updates reach
 * the bus. The badge and a second one, the marker, share a connection, while the listener has its
 * own and collects the messages in order. Updates arrive asynchronously, so the tests wait for the
 * next one or, to show that nothing was sent, send a marker and wait until it arrives. Without a
 * private daemon the tests are skipped.
 */
#include "platform/dock/LauncherEntryBadge.h"
#include "support/EventLoopWait.h"
#include "support/PrivateDBusDaemon.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QObject>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace glimmerdeck::platform;
using glimmerdeck::test::PrivateDBusDaemon;
using glimmerdeck::test::waitUntil;

namespace {

const QString kBadgeTestEntry = QStringLiteral("Glimmerdeck.desktop");
const QString kBadgeTestURI = QStringLiteral("application://Glimmerdeck.desktop");

// A dock's side of the bus: every launcher-entry update, from any sender.
class LauncherEntryListener : public QObject {
    Q_OBJECT

public:
    explicit LauncherEntryListener(QDBusConnection bus) : m_bus(std::move(bus)) {
        // Empty service and path names match any sender and any object. A constructor cannot
        // return the result, so it is kept in subscribed for the fixture to assert.
        subscribed = m_bus.connect(QString(), QString(), LauncherEntryBadge::interfaceName, QStringLiteral("Update"), this,
                                   SLOT(take(QDBusMessage)));
    }

    bool subscribed = false;
    std::vector<QDBusMessage> updates;

public Q_SLOTS:
    void take(const QDBusMessage& message) { updates.push_back(message); }

private:
    QDBusConnection m_bus;
};

class LauncherEntryBadgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus = PrivateDBusDaemon::start();
        if (!bus) GTEST_SKIP() << PrivateDBusDaemon::skipReason().toStdString();
        // The listener subscribes before the badges exist, so it cannot miss an early update.
        listener = std::make_unique<LauncherEntryListener>(bus->connect());
        ASSERT_TRUE(listener->subscribed);
        // Both badges have to use this one connection: D-Bus keeps the order of messages from one
        // sender, and settledUpdateCount() relies on that.
        const QDBusConnection badgeBus = bus->connect();
        badge = std::make_unique<LauncherEntryBadge>(badgeBus, kBadgeTestEntry);
        marker = std::make_unique<LauncherEntryBadge>(badgeBus, QStringLiteral("marker.desktop"));
    }
    void TearDown() override {
        // The badges go first, since destroying one that shows a count sends another update. This
        // also runs after a skipped setup, when the pointers are still null and reset() does
        // nothing.
        badge.reset();
        marker.reset();
        listener.reset();
    }

    // The badge's own updates so far, as the docks read them.
    std::vector<QVariantMap> updates() const {
        std::vector<QVariantMap> ours;
        for (const QDBusMessage& update : listener->updates) {
            // The listener hears the marker as well, and its updates must not be counted as the
            // badge's.
            if (update.arguments().value(0).toString() != kBadgeTestURI) continue;
            EXPECT_EQ(update.path(), LauncherEntryBadge::objectPath);
            EXPECT_EQ(update.signature(), QStringLiteral("sa{sv}"));
            ours.push_back(qdbus_cast<QVariantMap>(update.arguments().value(1)));
        }
        return ours;
    }
    // The badge's update after `seen` ones, once it arrives.
    QVariantMap nextUpdate(std::size_t seen) const {
        // The argument is also the index of the update wanted: with 1 it waits until there are two
        // and returns the second. If the wait runs out, the result is an empty map, not a read
        // past the end.
        EXPECT_TRUE(waitUntil([&] { return updates().size() > seen; }));
        const std::vector<QVariantMap> ours = updates();
        return ours.size() > seen ? ours[seen] : QVariantMap();
    }
    // The badge's updates once everything it sent has arrived: an unchanged count sends nothing, so a
    // marker sent after it on the same connection shows when nothing more is coming.
    std::size_t settledUpdateCount() {
        // The number goes up on each call, because a repeated count would send nothing and the
        // wait would run out.
        marker->setCount(++markerCount);
        const QVariantMap expected = shown(markerCount);
        // Only the content of the last message is compared, not its sender. The counts a test
        // gives its badge should therefore differ from the marker's, which run 1, 2, 3.
        EXPECT_TRUE(waitUntil([&] {
            return !listener->updates.empty() &&
                   qdbus_cast<QVariantMap>(listener->updates.back().arguments().value(1)) == expected;
        }));
        return updates().size();
    }

    static QVariantMap shown(qint64 count) {
        return {{QStringLiteral("count"), QVariant::fromValue(count)}, {QStringLiteral("count-visible"), true}};
    }
    static QVariantMap removed() { return {{QStringLiteral("count-visible"), false}}; }

    std::unique_ptr<PrivateDBusDaemon> bus;
    std::unique_ptr<LauncherEntryListener> listener;
    std::unique_ptr<LauncherEntryBadge> badge;
    std::unique_ptr<LauncherEntryBadge> marker;
    int markerCount = 0;
};

TEST_F(LauncherEntryBadgeTest, TellsTheDocksEachChangeOfTheShownCountOnly) {
    badge->setCount(3);
    const QVariantMap three = nextUpdate(0);
    EXPECT_EQ(three, shown(3));
    // QVariant compares numbers by value, so the map comparison would accept an int here. The type
    // is checked on its own because it decides the type sent over D-Bus.
    EXPECT_EQ(three.value(QStringLiteral("count")).metaType(), QMetaType::fromType<qint64>());
    EXPECT_EQ(badge->shownCount(), 3);

    // The count is already shown, so the total below stays at the one update from before.
    badge->setCount(3);
    EXPECT_EQ(settledUpdateCount(), 1u);

    badge->setCount(12);
    EXPECT_EQ(nextUpdate(1), shown(12));
}

TEST_F(LauncherEntryBadgeTest, NoneZeroAndBelowAllRemoveTheBadgeOnce) {
    const std::vector<std::optional<int>> removals = {std::nullopt, 0, -2};
    for (const std::optional<int>& removal : removals) {
        SCOPED_TRACE(removal ? std::to_string(*removal) : std::string("none"));
        // Updates pile up over the rounds, and each round adds exactly two, one that shows 5 and
        // one removal. The rounds therefore start at 0, 2 and 4.
        const std::size_t before = updates().size();
        badge->setCount(5);
        EXPECT_EQ(nextUpdate(before), shown(5));
        badge->setCount(removal);
        EXPECT_EQ(nextUpdate(before + 1), removed());
        EXPECT_EQ(badge->shownCount(), std::nullopt);
        // Already removed: every other way of saying none changes nothing.
        for (const std::optional<int>& again : removals) badge->setCount(again);
        EXPECT_EQ(settledUpdateCount(), before + 2);
    }
}

TEST_F(LauncherEntryBadgeTest, AShownCountIsRemovedWhenTheBadgeGoes) {
    badge->setCount(2);
    EXPECT_EQ(nextUpdate(0), shown(2));
    // Destroying the badge must send the removal itself, as no setCount() call comes before it.
    badge.reset();
    EXPECT_EQ(nextUpdate(1), removed());
    EXPECT_EQ(settledUpdateCount(), 2u);
}

TEST_F(LauncherEntryBadgeTest, ABadgeThatNeverShowedGoesSilently) {
    badge->setCount(0);
    badge.reset();
    // Neither the count of 0 nor the destruction has anything to remove, so only the marker's
    // update reaches the listener.
    EXPECT_EQ(settledUpdateCount(), 0u);
}

} // namespace

#include "LauncherEntryBadgeTest.moc"
