#pragma once

#include "assistant/ClaudeDesktopConfiguration.h"
#include "assistant/ClientConfigurationFlow.h"
#include "assistant/ConfigurationFile.h"
#include "assistant/GlimmerdeckMCPLauncher.h"
#include "core/AsyncKit.h"
#include "core/Settings.h"
#include "support/assistant/ScriptedConfigurationPrompts.h"
#include "support/LoggedTempRootTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace glimmerdeck::test {

// A temporary root with its own settings, a stand-in bridge and the real launcher's path under the
// root's home, for one client's configuration (its bookmark under `bookmarkKey`).
class ClientConfigurationTestRoot : public LoggedTempRootTest {
protected:
    explicit ClientConfigurationTestRoot(QString bookmarkKey) : m_bookmarkKey(std::move(bookmarkKey)) {}

    void SetUp() override {
        LoggedTempRootTest::SetUp();
        settings = std::make_shared<Settings>(path(QStringLiteral("client-defaults.ini")));
        bridgeFolder = path(QStringLiteral("app"));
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
    void bookmark(const QString& file) const { assistant::ConfigurationFile::saveBookmark(*settings, m_bookmarkKey, file, {}); }
    std::optional<QString> bookmarkedPath() const {
        return assistant::ConfigurationFile::resolveBookmark(*settings, m_bookmarkKey, {});
    }

    // The lines logged from the `first` on hold `expected` in its order, others between them or not.
    testing::AssertionResult loggedInOrder(qsizetype first, const QStringList& expected) const {
        const QStringList lines = logMessages().mid(first);
        qsizetype from = 0;
        for (const QString& line : expected) {
            const qsizetype at = lines.indexOf(line, from);
            if (at < 0) {
                return testing::AssertionFailure() << "not logged in its place: " << line.toStdString() << "\nlogged:\n"
                                                   << lines.join(QLatin1Char('\n')).toStdString();
            }
            from = at + 1;
        }
        return testing::AssertionSuccess();
    }

    // A file the person picks at the access grant that is not the client's configuration.
    struct RefusedGrant {
        const char* name;
        const char* file; // below the test's root
        QByteArray bytes;
        const char* why;
    };
    // The grant refuses it with `title` and its reason, leaves it as it was and bookmarks nothing.
    void expectGrantRefused(assistant::ClientConfigurationFlow granting, const QString& deniedPath, const RefusedGrant& c,
                            const QString& title) const {
        SCOPED_TRACE(c.name);
        const QString chosen = path(QString::fromLatin1(c.file));
        writeFile(chosen, c.bytes);
        ScriptedConfigurationPrompts asked;
        asked.openAnswer = chosen;
        blockingWait(granting.requestAccess(asked, deniedPath));
        ASSERT_EQ(asked.alertMessages(), (QStringList{QStringLiteral("Permission Required"), title}));
        EXPECT_EQ(asked.alerts[1].informativeText, QString::fromLatin1(c.why) + QStringLiteral(" Nothing was changed."));
        EXPECT_EQ(readFile(chosen), c.bytes);
        EXPECT_FALSE(settings->contains(m_bookmarkKey));
    }

    std::shared_ptr<Settings> settings;
    QString bridgeFolder;
    QString launcherPath;

private:
    QString m_bookmarkKey;
};

// Claude Desktop's default configuration path under the root's XDG_CONFIG_HOME.
class ClaudeDesktopTestRoot : public ClientConfigurationTestRoot {
protected:
    ClaudeDesktopTestRoot() : ClientConfigurationTestRoot(assistant::ClaudeDesktop::bookmarkKey) {}

    void SetUp() override {
        ClientConfigurationTestRoot::SetUp();
        defaultPath = assistant::ClaudeDesktop::defaultConfigPath();
        ASSERT_EQ(defaultPath, path(QStringLiteral("config/Claude/claude_desktop_config.json")));
    }

    // The entry this app writes, as JSON.
    nlohmann::json expectedEntry() const {
        return {{"command", launcherPath.toStdString()}, {"args", nlohmann::json::array()}, {"env", nlohmann::json::object()}};
    }

    QString defaultPath;
};

} // namespace glimmerdeck::test
