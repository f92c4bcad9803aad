#pragma once

#include "assistant/ClaudeDesktopConfiguration.h"
#include "assistant/GlimmerdeckMCPLauncher.h"
#include "core/Settings.h"
#include "support/LoggedTempRootTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace glimmerdeck::test {

// A temporary root with its own settings, Claude Desktop's default configuration path under the
// root's XDG_CONFIG_HOME, and the real launcher installed under the root for a stand-in bridge.
class ClaudeDesktopTestRoot : public LoggedTempRootTest {
protected:
    void SetUp() override {
        LoggedTempRootTest::SetUp();
        settings = std::make_shared<Settings>(path(QStringLiteral("claude-defaults.ini")));
        defaultPath = assistant::ClaudeDesktop::defaultConfigPath();
        ASSERT_EQ(defaultPath, path(QStringLiteral("config/Claude/claude_desktop_config.json")));
        bridgeFolder = path(QStringLiteral("app"));
        ASSERT_TRUE(QDir().mkpath(bridgeFolder));
        writeFile(bridgeFolder + QStringLiteral("/GlimmerdeckMCPTool"), "#!/bin/sh\nexit 0\n");
        ASSERT_TRUE(QFile::setPermissions(bridgeFolder + QStringLiteral("/GlimmerdeckMCPTool"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        launcherPath = assistant::GlimmerdeckMCPLauncher::launcherPathUnderHome(path(QStringLiteral("home")));
    }

    // Installs the launcher for the stand-in bridge, as the live operation does for the app's.
    QString installLauncher() const { return assistant::GlimmerdeckMCPLauncher::installAt(launcherPath, bridgeFolder); }
    void removeBridge() const { ASSERT_TRUE(QFile::remove(bridgeFolder + QStringLiteral("/GlimmerdeckMCPTool"))); }

    static void writeFile(const QString& file, const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }
    static QByteArray readFile(const QString& file) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) return "<missing>";
        return in.readAll();
    }
    // The entry this app writes, as JSON.
    nlohmann::json expectedEntry() const {
        return {{"command", launcherPath.toStdString()}, {"args", nlohmann::json::array()}, {"env", nlohmann::json::object()}};
    }
    std::optional<QString> bookmarkedPath() const { return assistant::ClaudeDesktop::resolveBookmark(*settings); }

    std::shared_ptr<Settings> settings;
    QString defaultPath;
    QString bridgeFolder;
    QString launcherPath;
};

} // namespace glimmerdeck::test
