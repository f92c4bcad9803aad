/*
 * Checks the service that loads, registers, replaces and stores the global shortcut, without
 * touching the real platform. Each service gets a scripted backend, which records the calls in
 * order and returns chosen statuses, so a test can compare the exact sequence of install,
 * register, unregister and remove with the resulting lifecycle. Settings and the log live in a
 * temporary root, and a counter shows whether the action ran. The last tests cover the text form
 * of modifiers and keys, which needs no service.
 */
#include "app/desktop/GlobalHotKeyService.h"
#include "core/Settings.h"
#include "support/LoggerRig.h"
#include "support/TempRoot.h"

#include <QKeyEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace glimmerdeck::app {
namespace {

using platform::GlobalHotKey;
using platform::HotKeyID;
using platform::HotKeyRef;
using Modifiers = GlobalHotKey::Modifiers;
using Service = GlobalHotKeyService;
namespace HotKeyStatus = platform::HotKeyStatus;

// The platform as a test scripts it: statuses given per combination (success by default), references
// handed out in order, every call recorded.
struct ScriptedHotKeyBackend {
    std::int32_t installStatus = HotKeyStatus::noErr;
    // A key name without an entry registers successfully. Entries stay until changed, so a
    // scripted failure applies to each later attempt on that key.
    std::map<QString, std::int32_t> registerStatus; // by key name
    std::vector<QString> calls;
    std::uint64_t lastRef = 0;
    // Keeps the pointer given at install, so a test can check that the service passes itself as
    // user data.
    void* context = nullptr;

    // The callbacks capture this object by address, so it must outlive each service made from it
    // and must not be moved meanwhile.
    Service::Backend backend() {
        return {
            [this](void* given) {
                calls.push_back(QStringLiteral("install"));
                context = given;
                // The handler reference is a fixed 77, which is what a test then expects to see in
                // the remove call.
                return platform::GlobalHotKeyBackend::InstallResult{installStatus, platform::EventHandlerRef{77}};
            },
            [this](platform::EventHandlerRef ref) { calls.push_back(QStringLiteral("remove %1").arg(ref.value)); },
            [this](const GlobalHotKey& hotKey) {
                calls.push_back(QStringLiteral("register %1").arg(hotKey.keyName));
                const std::int32_t status = registerStatus.contains(hotKey.keyName) ? registerStatus[hotKey.keyName] : 0;
                // A failed registration hands out no reference and leaves the counter alone, so
                // the next success still gets the next number in sequence.
                if (status != HotKeyStatus::noErr) return platform::GlobalHotKeyBackend::RegisterResult{status, std::nullopt};
                return platform::GlobalHotKeyBackend::RegisterResult{status, HotKeyRef{++lastRef}};
            },
            [this](HotKeyRef ref) { calls.push_back(QStringLiteral("unregister %1").arg(ref.value)); },
        };
    }
    // Returns the calls so far and empties the list, so each check covers just the steps since the
    // last one.
    std::vector<QString> takeCalls() { return std::exchange(calls, {}); }
};

// Control and option together are stored as 6, the number in the JSON below.
const GlobalHotKey kA{38, Modifiers{Modifiers::control, Modifiers::option}, QStringLiteral("A")};
const GlobalHotKey kB{56, Modifiers{Modifiers::command}, QStringLiteral("B")};
const QString kInUse = QStringLiteral("That shortcut is already in use. Choose another.");
const QString kCouldNotRegister = QStringLiteral("Glimmerdeck couldn't register that shortcut. Choose another.");
const QString kCouldNotStart = QStringLiteral("Glimmerdeck couldn't start keyboard shortcut handling.");

// Builds the expected lifecycle of a running service, so a comparison covers the mode and the
// registration, with its reference and message, at once.
Service::Lifecycle started(Service::Registration registration, Service::ShortcutMode mode = Service::ShortcutMode::listening) {
    return Service::Started{mode, std::move(registration)};
}

class GlobalHotKeyServiceTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        settings = std::make_shared<Settings>(path(QStringLiteral("defaults.ini")));
        rig = std::make_unique<test::LoggerRig>(root(), LoggingConfig::Environment{}, false);
        // Routes the shared logger to this test's rig, which is how the service's messages become
        // readable through warnings().
        loggerScope = std::make_unique<test::SharedLoggerScope>(rig->logger);
    }
    void TearDown() override {
        // The scope ends before the base class tears down the temporary root that the rig was
        // built on.
        loggerScope.reset();
        TempRootTest::TearDown();
    }

    // Each call builds a new service over the same settings, backend and counter. A second one
    // therefore stands for the next launch, reading what the first one stored.
    std::unique_ptr<Service> makeService() {
        return std::make_unique<Service>(settings, platform.backend(), [this] { ++actions; });
    }
    // Collects the messages logged with the error type, in log order; entries of other types are
    // left out.
    QStringList warnings() const {
        QStringList found;
        for (const SystemLogEntry& entry : rig->systemLog->entries()) {
            if (entry.type == SystemLogType::error) found.append(entry.message);
        }
        return found;
    }

    std::shared_ptr<Settings> settings;
    std::unique_ptr<test::LoggerRig> rig;
    std::unique_ptr<test::SharedLoggerScope> loggerScope;
    ScriptedHotKeyBackend platform;
    int actions = 0;
};

TEST_F(GlobalHotKeyServiceTest, StoredShortcutLoadsOrFallsBackToTheDefault) {
    // Each rejected row breaks one rule: valid JSON, an object, all three fields, at least one
    // modifier, a non-empty name, a numeric key code within 32 bits and modifiers within 8 bits.
    // The limits are tested from both sides: 4294967296 and 256 fall back to the default, while
    // 4294967295 and 255 load. The order of the fields does not matter.
    const struct {
        const char* stored; // nullptr: nothing stored
        GlobalHotKey expected;
    } cases[] = {
        {nullptr, GlobalHotKey::defaultShortcut()},
        {"not json", GlobalHotKey::defaultShortcut()},
        {"[38, 6, \"A\"]", GlobalHotKey::defaultShortcut()},
        {R"({"keyCode":38,"modifiers":6})", GlobalHotKey::defaultShortcut()},
        {R"({"keyCode":38,"modifiers":0,"keyName":"A"})", GlobalHotKey::defaultShortcut()},
        {R"({"keyCode":38,"modifiers":6,"keyName":""})", GlobalHotKey::defaultShortcut()},
        {R"({"keyCode":-1,"modifiers":6,"keyName":"A"})", GlobalHotKey::defaultShortcut()},
        {R"({"keyCode":4294967296,"modifiers":6,"keyName":"A"})", GlobalHotKey::defaultShortcut()},
        {R"({"keyCode":38,"modifiers":256,"keyName":"A"})", GlobalHotKey::defaultShortcut()},
        {R"({"keyCode":"38","modifiers":6,"keyName":"A"})", GlobalHotKey::defaultShortcut()},
        {R"({"keyCode":38,"modifiers":6,"keyName":"A"})", kA},
        {R"({"keyName":"A","modifiers":6,"keyCode":38})", kA},
        // Every 8-bit value is a set of modifiers, and the key code is not checked here.
        {R"({"keyCode":4294967295,"modifiers":255,"keyName":"Ω"})", {4294967295u, Modifiers(255), QStringLiteral("Ω")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "nothing stored");
        // The settings are shared by all rows, so the row with nothing stored has to remove the
        // key.
        if (c.stored) settings->setString(Service::settingsKey(), QString::fromUtf8(c.stored));
        else settings->remove(Service::settingsKey());
        // The shortcut is available without start(), so loading does not depend on a registration.
        EXPECT_EQ(makeService()->shortcut(), c.expected);
    }
    EXPECT_EQ(GlobalHotKey::defaultShortcut(), (GlobalHotKey{41, Modifiers(10), QStringLiteral("F")}));
}

TEST_F(GlobalHotKeyServiceTest, StartInstallsOnceAndRegistersTheShortcut) {
    auto service = makeService();
    EXPECT_EQ(service->lifecycle(), Service::Lifecycle(Service::Stopped{}));
    QSignalSpy changes(service.get(), &Service::lifecycleChanged);
    service->start();
    // The second start must change nothing: the list below holds one install and one registration,
    // not two.
    service->start();
    EXPECT_EQ(platform.takeCalls(), (std::vector<QString>{QStringLiteral("install"), QStringLiteral("register F")}));
    EXPECT_EQ(platform.context, service.get());
    EXPECT_EQ(service->lifecycle(), started(Service::Registered{HotKeyRef{1}}));
    EXPECT_EQ(service->errorMessage(), std::nullopt);
    EXPECT_EQ(changes.count(), 2); // started unregistered, then registered

    service->stop();
    // Stopping undoes the start in reverse: the shortcut is released first, then the event handler
    // is removed.
    EXPECT_EQ(platform.takeCalls(), (std::vector<QString>{QStringLiteral("unregister 1"), QStringLiteral("remove 77")}));
    EXPECT_EQ(service->lifecycle(), Service::Lifecycle(Service::Stopped{}));
    EXPECT_TRUE(warnings().isEmpty());
}

TEST_F(GlobalHotKeyServiceTest, AFailedInstallLeavesHandlingStopped) {
    platform.installStatus = HotKeyStatus::unavailableErr;
    auto service = makeService();
    service->start();
    // The service stays stopped but carries the message, so the failure can be shown although
    // nothing runs.
    EXPECT_EQ(service->lifecycle(), Service::Lifecycle(Service::Stopped{Service::ShortcutMode::listening, kCouldNotStart}));
    EXPECT_EQ(warnings(), QStringList{QStringLiteral("Failed to install the global hot key event handler (status -9870)")});

    platform.takeCalls();
    // With no handler installed, neither registering nor replacing may reach the backend. The
    // replacement still fails with a message of its own, which takes the place of the one from the
    // start, and the shortcut and the settings stay as they were.
    service->registerCurrentShortcut();
    EXPECT_FALSE(service->replaceShortcut(kA));
    EXPECT_TRUE(platform.takeCalls().empty());
    EXPECT_EQ(service->errorMessage(), kCouldNotRegister);
    EXPECT_EQ(service->shortcut(), GlobalHotKey::defaultShortcut());
    EXPECT_FALSE(settings->contains(Service::settingsKey()));
    // The backend was not called for this replacement, so the status in the message is one the
    // service supplied itself.
    EXPECT_EQ(warnings().last(), QStringLiteral("Failed to register a replacement global hot key (status -9874)"));
}

TEST_F(GlobalHotKeyServiceTest, RegistrationFailuresNameTheirCause) {
    // Only the status for an existing hot key gives the "already in use" message; the other two
    // rows lead to the general one.
    const struct {
        std::int32_t status;
        QString message;
    } cases[] = {{HotKeyStatus::eventHotKeyExistsErr, kInUse}, {-2, kCouldNotRegister}, {HotKeyStatus::unavailableErr, kCouldNotRegister}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        platform.registerStatus[QStringLiteral("F")] = c.status;
        auto service = makeService();
        service->start();
        EXPECT_EQ(service->lifecycle(), started(Service::Failed{c.message, std::nullopt}));
        // The log keeps growing over the rows, so only its last entry belongs to this one.
        EXPECT_EQ(warnings().last(), QStringLiteral("Failed to register the global hot key (status %1)").arg(c.status));
        // The failure survives the stop.
        service->stop();
        EXPECT_EQ(service->lifecycle(), Service::Lifecycle(Service::Stopped{Service::ShortcutMode::listening, c.message}));
    }
}

TEST_F(GlobalHotKeyServiceTest, ReplacingWithTheRegisteredShortcutTouchesNothing) {
    auto service = makeService();
    service->start();
    platform.takeCalls();
    // A shortcut that is already registered counts as success at once. It is not written to the
    // settings either, so the default stays unstored.
    EXPECT_TRUE(service->replaceShortcut(GlobalHotKey::defaultShortcut()));
    EXPECT_TRUE(platform.takeCalls().empty());
    EXPECT_FALSE(settings->contains(Service::settingsKey()));
}

TEST_F(GlobalHotKeyServiceTest, ASuccessfulReplacementIsStored) {
    auto service = makeService();
    service->start();
    platform.takeCalls();
    QSignalSpy shortcutChanges(service.get(), &Service::shortcutChanged);
    EXPECT_TRUE(service->replaceShortcut(kA));
    // The old shortcut is released before the new one is requested. The first registration took
    // reference 1, so the new one gets 2.
    EXPECT_EQ(platform.takeCalls(), (std::vector<QString>{QStringLiteral("unregister 1"), QStringLiteral("register A")}));
    EXPECT_EQ(service->shortcut(), kA);
    EXPECT_EQ(shortcutChanges.count(), 1);
    EXPECT_EQ(service->lifecycle(), started(Service::Registered{HotKeyRef{2}}));
    // The whole string is compared, so the stored form is fixed down to the order of its fields
    // and the lack of spaces.
    EXPECT_EQ(settings->stringValue(Service::settingsKey()), QStringLiteral(R"({"keyCode":38,"modifiers":6,"keyName":"A"})"));
    // What was stored is what the next launch loads.
    EXPECT_EQ(makeService()->shortcut(), kA);
}

TEST_F(GlobalHotKeyServiceTest, AReplacementInUsePutsTheOldShortcutBackWhileListening) {
    auto service = makeService();
    service->start();
    platform.takeCalls();
    platform.registerStatus[QStringLiteral("A")] = HotKeyStatus::eventHotKeyExistsErr;
    EXPECT_FALSE(service->replaceShortcut(kA));
    // The old shortcut is already released when the new one is refused, so it has to be registered
    // afresh. The refusal used up no reference, and the restored shortcut gets 2.
    EXPECT_EQ(platform.takeCalls(), (std::vector<QString>{QStringLiteral("unregister 1"), QStringLiteral("register A"),
                                                          QStringLiteral("register F")}));
    // This failed state still holds a reference: the message is about the replacement, while the
    // old shortcut is working again.
    EXPECT_EQ(service->lifecycle(), started(Service::Failed{kInUse, HotKeyRef{2}}));
    EXPECT_EQ(service->errorMessage(), kInUse);
    EXPECT_EQ(service->shortcut(), GlobalHotKey::defaultShortcut());
    EXPECT_FALSE(settings->contains(Service::settingsKey()));
    EXPECT_EQ(warnings(), QStringList{QStringLiteral("Failed to register a replacement global hot key (status -9878)")});

    // A restored shortcut counts as registered: nothing is registered again.
    service->registerCurrentShortcut();
    EXPECT_TRUE(platform.takeCalls().empty());
    // The message stays until a registration succeeds.
    EXPECT_TRUE(service->replaceShortcut(kB));
    // Releasing 2 shows that the reference kept in the failed state is the one given back to the
    // platform. Without that the restored shortcut would stay registered beside the new one.
    EXPECT_EQ(platform.takeCalls(), (std::vector<QString>{QStringLiteral("unregister 2"), QStringLiteral("register B")}));
    EXPECT_EQ(service->lifecycle(), started(Service::Registered{HotKeyRef{3}}));
}

TEST_F(GlobalHotKeyServiceTest, WhileRecordingNothingIsRegisteredUntilItEnds) {
    auto service = makeService();
    service->start();
    platform.takeCalls();
    // The recorder begins.
    service->setShortcutMode(Service::ShortcutMode::recording);
    // Changing the mode makes no backend call by itself, so the shortcut has to be released by
    // this separate call.
    service->unregisterCurrentShortcut();
    EXPECT_EQ(service->lifecycle(), started(Service::Unregistered{}, Service::ShortcutMode::recording));
    // While recording this does nothing, so the list below holds only the release.
    service->registerCurrentShortcut();
    EXPECT_EQ(platform.takeCalls(), (std::vector<QString>{QStringLiteral("unregister 1")}));

    platform.registerStatus[QStringLiteral("A")] = HotKeyStatus::eventHotKeyExistsErr;
    EXPECT_FALSE(service->replaceShortcut(kA));
    // A replacement is tried even while recording, but the old shortcut is not put back after the
    // refusal. The failed state therefore holds no reference, unlike the one reached while
    // listening.
    EXPECT_EQ(platform.takeCalls(), (std::vector<QString>{QStringLiteral("register A")}));
    EXPECT_EQ(service->lifecycle(), started(Service::Failed{kInUse, std::nullopt}, Service::ShortcutMode::recording));

    // The recorder ends: the current shortcut comes back and the message goes.
    service->setShortcutMode(Service::ShortcutMode::listening);
    // Returning to listening does not register anything by itself; this call does, and its success
    // clears the message. The refused shortcut took no reference, so this one gets 2.
    service->registerCurrentShortcut();
    EXPECT_EQ(platform.takeCalls(), (std::vector<QString>{QStringLiteral("register F")}));
    EXPECT_EQ(service->lifecycle(), started(Service::Registered{HotKeyRef{2}}));
    EXPECT_EQ(service->errorMessage(), std::nullopt);
}

TEST_F(GlobalHotKeyServiceTest, TheModeSurvivesStopAndStart) {
    auto service = makeService();
    // The mode can be set before the first start. The start then installs the handler but
    // registers no shortcut, and the stop keeps the mode.
    service->setShortcutMode(Service::ShortcutMode::recording);
    service->start();
    EXPECT_EQ(service->lifecycle(), started(Service::Unregistered{}, Service::ShortcutMode::recording));
    EXPECT_EQ(platform.takeCalls(), (std::vector<QString>{QStringLiteral("install")}));
    service->stop();
    EXPECT_EQ(service->lifecycle(), Service::Lifecycle(Service::Stopped{Service::ShortcutMode::recording, std::nullopt}));
}

TEST_F(GlobalHotKeyServiceTest, OnlyAPressOfOurShortcutRunsTheAction) {
    // The service is never started here, so whether an event is ours rests on its signature, its
    // id and the user data, not on a registration.
    auto service = makeService();
    const struct {
        const char* name;
        std::optional<HotKeyID> event;
        bool withService;
        std::int32_t status;
    } cases[] = {
        {"no event", std::nullopt, true, HotKeyStatus::eventNotHandledErr},
        {"no user data", HotKeyID{HotKeyID::glimmerdeckSignature, 1}, false, HotKeyStatus::eventNotHandledErr},
        {"another signature", HotKeyID{HotKeyID::glimmerdeckSignature + 1, 1}, true, HotKeyStatus::eventNotHandledErr},
        {"another id", HotKeyID{HotKeyID::glimmerdeckSignature, 2}, true, HotKeyStatus::eventNotHandledErr},
        {"ours", HotKeyID{HotKeyID::glimmerdeckSignature, 1}, true, HotKeyStatus::noErr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter belongs to the fixture, so it is reset for each row to count that row's
        // action alone.
        actions = 0;
        // The handler takes plain pointers, where null stands for a missing event or missing user
        // data; both must be answered as not handled.
        EXPECT_EQ(Service::handleHotKeyEvent(c.event ? &*c.event : nullptr, c.withService ? service.get() : nullptr),
                  c.status);
        EXPECT_EQ(actions, c.status == HotKeyStatus::noErr ? 1 : 0);
    }
    EXPECT_EQ(HotKeyID::glimmerdeckSignature, 0x474C444Bu); // "GLDK"
}

TEST(GlobalHotKeyTest, ModifierNamesComeInAFixedOrder) {
    // Command is listed first here but named last, so the order comes from the function and not
    // from the caller.
    EXPECT_EQ(GlobalHotKey::modifierSymbols(Modifiers{Modifiers::command, Modifiers::shift}), QStringLiteral("Shift+Super+"));
    EXPECT_EQ(GlobalHotKey::modifierSymbols(Modifiers(15)), QStringLiteral("Ctrl+Alt+Shift+Super+"));
    // Only the lower four bits have names; the others add nothing to the text, and a value made of
    // them alone gives an empty string.
    EXPECT_EQ(GlobalHotKey::modifierSymbols(Modifiers(0xF0)), QString());
    EXPECT_EQ(GlobalHotKey::modifierSymbols(Modifiers{Modifiers::option, Modifiers::shift}) +
                  GlobalHotKey::defaultShortcut().keyName,
              QStringLiteral("Alt+Shift+F"));
}

TEST(GlobalHotKeyTest, KeyNamesForEvents) {
    // Letters are named by the key and not by the text, so Ctrl+A gives "A" although its text is a
    // control character. Named keys such as Down ignore their text too, and é comes out in upper
    // case. A control character, a lone modifier and key 0 have no name.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        std::optional<QString> name;
    } cases[] = {
        {Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), QStringLiteral("A")},
        {Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"), QStringLiteral("A")},
        {Qt::Key_Down, Qt::NoModifier, QStringLiteral("x"), QStringLiteral("Down")},
        {Qt::Key_F13, Qt::NoModifier, QString(), QStringLiteral("F13")},
        {Qt::Key_PageDown, Qt::NoModifier, QString(), QStringLiteral("Page Down")},
        {Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), QStringLiteral("Space")},
        {0xE9, Qt::NoModifier, QStringLiteral("é"), QStringLiteral("É")},
        {0x1F, Qt::NoModifier, QStringLiteral("\x1f"), std::nullopt},
        {Qt::Key_Shift, Qt::ShiftModifier, QString(), std::nullopt},
        {0, Qt::NoModifier, QString(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The event is built directly and handed to the function, so no window or focus is needed.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.text);
        EXPECT_EQ(GlobalHotKey::keyNameForEvent(event), c.name);
    }
}

} // namespace
} // namespace glimmerdeck::app
