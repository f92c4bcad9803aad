#include "app/desktop/GlobalHotKeyService.h"
#include "platform/hotkey/X11GlobalHotKeyBackend.h"
#include "support/TempRoot.h"
#include "support/XTestKeyboard.h"
#include "support/XvfbDisplay.h"

#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <xcb/xproto.h>
#include <X11/keysym.h>

namespace glimmerdeck::app {
namespace {

using platform::GlobalHotKey;
using test::XTestKeyboard;
using test::XvfbDisplay;

constexpr int kBoundMs = 20000;
constexpr std::uint32_t kFKeysym = 'f';

// The app's hot key in a child process on a private X server (the "--hot-key" child mode), pressed
// through XTEST by this process as another client.
class GlobalHotKeyX11Test : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        xvfb = XvfbDisplay::start();
        if (!xvfb) GTEST_SKIP() << XvfbDisplay::skipReason().toStdString();
        keyboard = std::make_unique<XTestKeyboard>(xvfb->name().toLocal8Bit());
        ASSERT_TRUE(keyboard->isConnected());
    }

    void TearDown() override {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(kBoundMs);
        }
        TempRootTest::TearDown();
    }

    // Starts the child and returns its first line ("started …").
    QString startChild(const QString& sessionType = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), xvfb->name());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("XDG_SESSION_TYPE"));
        if (!sessionType.isEmpty()) environment.insert(QStringLiteral("XDG_SESSION_TYPE"), sessionType);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hot-key"), root()});
        return readLine();
    }

    QString readLine() {
        while (!child.canReadLine()) {
            if (!child.waitForReadyRead(kBoundMs)) return QStringLiteral("(no line; stderr: %1)")
                                                              .arg(QString::fromLocal8Bit(child.readAllStandardError()));
        }
        return QString::fromUtf8(child.readLine()).trimmed();
    }

    // Closes the child's input, waits for it to end and returns what it printed meanwhile.
    QString finishChild() {
        child.closeWriteChannel();
        EXPECT_TRUE(child.waitForFinished(kBoundMs));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        return QString::fromUtf8(child.readAllStandardOutput());
    }

    std::unique_ptr<XvfbDisplay> xvfb;
    std::unique_ptr<XTestKeyboard> keyboard;
    QProcess child;
};

TEST_F(GlobalHotKeyX11Test, AltShiftFRunsTheActionWhateverTheCapsLock) {
    const std::uint8_t alt = keyboard->keyCodeOf(XK_Alt_L);
    const std::uint8_t shift = keyboard->keyCodeOf(XK_Shift_L);
    const std::uint8_t control = keyboard->keyCodeOf(XK_Control_L);
    const std::uint8_t capsLock = keyboard->keyCodeOf(XK_Caps_Lock);
    const std::uint8_t f = keyboard->keyCodeOf(kFKeysym);
    ASSERT_TRUE(alt && shift && control && capsLock);
    // The default shortcut names the F key by its position, which this server's keyboard agrees with.
    ASSERT_EQ(f, GlobalHotKey::defaultShortcut().keyCode);

    ASSERT_EQ(startChild(), QStringLiteral("started ok"));
    // Another combination of the same key is not the shortcut; events reach the child in order, so
    // had it run the action, that line would come first and one line too many would remain at the end.
    keyboard->type({control, shift, f});
    keyboard->type({alt, shift, f});
    EXPECT_EQ(readLine(), QStringLiteral("action"));

    keyboard->type({capsLock});
    keyboard->type({alt, shift, f});
    EXPECT_EQ(readLine(), QStringLiteral("action"));
    keyboard->type({capsLock});

    keyboard->type({alt, f});
    EXPECT_EQ(finishChild(), QString());
}

TEST_F(GlobalHotKeyX11Test, ACombinationAnotherClientGrabbedIsAlreadyInUse) {
    ASSERT_TRUE(keyboard->grab(std::uint8_t(GlobalHotKey::defaultShortcut().keyCode),
                               XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1));
    EXPECT_EQ(startChild(), QStringLiteral("started That shortcut is already in use. Choose another."));
    EXPECT_EQ(finishChild(), QString());
}

TEST_F(GlobalHotKeyX11Test, InAWaylandSessionHandlingDoesNotStart) {
    EXPECT_EQ(startChild(QStringLiteral("wayland")),
              QStringLiteral("started Glimmerdeck couldn't start keyboard shortcut handling."));
    EXPECT_EQ(finishChild(), QString());
}

TEST(GlobalHotKeyX11BackendTest, WithoutX11HandlingDoesNotStart) {
    ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    int handled = 0;
    const platform::GlobalHotKeyBackend backend = platform::makeX11GlobalHotKeyBackend(
        [&](const platform::HotKeyID*, void*) { return ++handled, platform::HotKeyStatus::noErr; });
    const auto installed = backend.install(&handled);
    EXPECT_EQ(installed.status, platform::HotKeyStatus::unavailableErr);
    EXPECT_FALSE(installed.handler.has_value());
    const auto registered = backend.registerHotKey(GlobalHotKey::defaultShortcut());
    EXPECT_EQ(registered.status, platform::HotKeyStatus::unavailableErr);
    EXPECT_FALSE(registered.hotKey.has_value());
    EXPECT_EQ(handled, 0);
}

} // namespace
} // namespace glimmerdeck::app
