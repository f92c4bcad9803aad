// The first run's last step: which checklist rows show, in which order, live with the assistant
// clients' real configuration files, and what the step stacks under the list.
#include "ui/onboarding/ReadyStepView.h"

#include "assistant/ClaudeDesktopInstallService.h"
#include "assistant/CodexDesktopInstallService.h"
#include "assistant/GlimmerdeckMCPLauncher.h"
#include "core/AsyncKit.h"
#include "platform/photos/PhotoLibraryFolder.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"
#include "support/ui/DetailGrabPalettes.h"
#include "support/ui/OnboardingRig.h"
#include "ui/onboarding/OnboardingList.h"
#include "ui/onboarding/SetupStepView.h"
#include "ui/widgets/HairlineDivider.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace glimmerdeck::ui {
namespace {

using assistant::ClaudeDesktopInstallService;
using assistant::CodexDesktopInstallService;

// Checks the last step's checklist against real assistant install services that read configuration
// files in a temporary root. Tests write those files through the two `configure` helpers, and a
// service notices the change when its `refreshState()` runs. The view listens to the services, so
// an open step changes its rows after a refresh, whereas the photo and folder rows follow setters
// on the view itself. The remaining tests cover what sits below the list: the set-up card, the
// optional notification toggle, and the colours in a light and a dark palette.
class ReadyStepViewTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        rig = std::make_unique<glimmerdeck::test::OnboardingRig>(path(QStringLiteral("defaults.ini")));
        onboarding = rig->makeService();
        bridgeFolder = path(QStringLiteral("app"));
        ASSERT_TRUE(QDir().mkpath(bridgeFolder));
        // A tiny script that exits at once takes the bridge tool's place in the folder the
        // launcher is installed from; it is marked executable below.
        glimmerdeck::test::writeBytes(bridgeFolder + QStringLiteral("/GlimmerdeckMCPTool"), "#!/bin/sh\nexit 0\n");
        ASSERT_TRUE(QFile::setPermissions(bridgeFolder + QStringLiteral("/GlimmerdeckMCPTool"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        launcherPath = assistant::GlimmerdeckMCPLauncher::launcherPathUnderHome(path(QStringLiteral("home")));
        // Only the folders are made here, since the files are written later. The first refresh
        // therefore runs with no configuration file for either client.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(claudeConfig()).absolutePath()));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(codexConfig()).absolutePath()));

        ClaudeDesktopInstallService::Dependencies claudeDependencies;
        claudeDependencies.settings = rig->settings;
        claudeDependencies.defaultConfigPath = claudeConfig();
        claudeDependencies.launcherPath = launcherPath;
        claudeDependencies.installLauncher = [this] {
            (void)assistant::GlimmerdeckMCPLauncher::installAt(launcherPath, bridgeFolder);
        };
        // The client always counts as installed, so the Claude row depends on the configuration
        // file alone.
        claudeDependencies.isClaudeDesktopInstalled = [] { return true; };
        claude = std::make_unique<ClaudeDesktopInstallService>(ClaudeDesktopInstallService::RuntimeMode::live,
                                                               std::move(claudeDependencies));
        codex = std::make_unique<CodexDesktopInstallService>(
            CodexDesktopInstallService::RuntimeMode::live,
            CodexDesktopInstallService::Dependencies{
                rig->settings, codexConfig(), launcherPath,
                [this] { return assistant::GlimmerdeckMCPLauncher::installAt(launcherPath, bridgeFolder); }, {}});
        // Brings both services to a known state before a test builds its first view.
        refresh();
    }
    void TearDown() override {
        // The view holds plain pointers to the two install services and the first-run service, so
        // it must be gone before any of them.
        view.reset();
        glimmerdeck::test::drainBackgroundWork();
        claude.reset();
        codex.reset();
        onboarding.reset();
        rig.reset();
        TempRootTest::TearDown();
    }

    QString claudeConfig() const { return path(QStringLiteral("config/Claude/claude_desktop_config.json")); }
    QString codexConfig() const { return path(QStringLiteral("home/.codex/config.toml")); }
    // Each client's entry naming `command`; an empty command: no entry.
    void configureClaude(const QString& command) {
        // An empty command writes an empty JSON object, so the file exists and parses but names no
        // server.
        glimmerdeck::test::writeBytes(
            claudeConfig(), command.isEmpty()
                                ? QByteArray("{}")
                                : QStringLiteral(R"({"mcpServers":{"Glimmerdeck":{"command":"%1","args":[]}}})").arg(command).toUtf8());
    }
    void configureCodex(const QString& command) {
        // For this client an empty file plays the same part, as TOML needs no enclosing object.
        glimmerdeck::test::writeBytes(
            codexConfig(), command.isEmpty()
                               ? QByteArray()
                               : QStringLiteral("[mcp_servers.Glimmerdeck]\ncommand = \"%1\"\nargs = []\n").arg(command).toUtf8());
    }
    void refresh() {
        // Waits for each refresh to finish, so the state matches the files on disk when this
        // returns.
        blockingWait(claude->refreshState());
        blockingWait(codex->refreshState());
    }
    ReadyStepView& make(std::function<QWidget*(QWidget*)> toggle = {}) {
        // The new view is complete before the assignment destroys the previous one, so for a
        // moment both listen to the same services. References and pointers into the old view are
        // dead after this call.
        view = std::make_unique<ReadyStepView>(ReadyStepView::Dependencies{
            .onboarding = onboarding.get(),
            .claude = claude.get(),
            .codex = codex.get(),
            .onStartDownload = [] {},
            .onRetry = [] {},
            .makeNotificationToggle = std::move(toggle),
        });
        view->setHasStartedDownload(true);
        view->resize(600, 500);
        view->show();
        QApplication::processEvents();
        return *view;
    }
    int dividers() const {
        int count = 0;
        // Looks at direct children alone, so a divider nested inside a row would not be counted as
        // one between rows.
        for (QWidget* child : view->checklist()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (dynamic_cast<HairlineDivider*>(child)) ++count;
        return count;
    }
    // The titles on screen, once the rows made this turn have been shown.
    QStringList rowTexts() const {
        QApplication::processEvents();
        QStringList texts;
        // Labels that are empty or not visible are left out, so the result is what a user would
        // read, in the order of the widgets.
        for (QLabel* label : view->checklist()->findChildren<QLabel*>())
            if (!label->text().isEmpty() && label->isVisible()) texts << label->text();
        return texts;
    }

    std::unique_ptr<glimmerdeck::test::OnboardingRig> rig;
    std::unique_ptr<OnboardingService> onboarding;
    QString bridgeFolder;
    QString launcherPath;
    std::unique_ptr<ClaudeDesktopInstallService> claude;
    std::unique_ptr<CodexDesktopInstallService> codex;
    std::unique_ptr<ReadyStepView> view;
};

TEST_F(ReadyStepViewTest, TheChecklistShowsWhatWasSwitchedOnInItsFixedOrder) {
    struct Case {
        const char* name;
        bool photos;
        bool folder;
        bool copied;
        QString claudeCommand; // empty: not configured
        QString codexCommand;
        QStringList titles;
    };
    // A command that differs from the launcher's path: the client has an entry, but it points
    // elsewhere and does not count as current.
    const QString stale = QStringLiteral("/opt/old/glimmerdeck-mcp");
    // A client gets its row when its command equals the launcher path. A missing entry and a stale
    // one give the same result, no row, as the Claude and Codex cases show.
    const std::vector<Case> cases{
        {"nothing", false, false, false, {}, {}, {}},
        {"only Codex, current", false, false, false, {}, launcherPath, {QStringLiteral("Codex")}},
        {"Claude with a stale path", false, false, false, stale, {}, {}},
        {"everything",
         true,
         true,
         true,
         launcherPath,
         launcherPath,
         {platform::PhotoLibraryFolder(platform::PhotoLibraryFolder::defaultPath()).name(), QStringLiteral("Your screenshot folders"), QStringLiteral("Copied images"),
          QStringLiteral("Claude Desktop"), QStringLiteral("Codex")}},
        {"folders and a stale Codex", false, true, false, {}, stale, {QStringLiteral("Your screenshot folders")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configureClaude(c.claudeCommand);
        configureCodex(c.codexCommand);
        // The files must be written and read again before the view is made, so that it starts from
        // this case's state and not from the previous one's.
        refresh();
        onboarding->setCaptureCopiedImages(c.copied);
        make();
        view->setPhotosLibraryEnabled(c.photos);
        view->setHasSelectedFolder(c.folder);
        // The same list is checked from several sides, through titles, row count, visible labels
        // and dividers, so a row that is left behind or never shown cannot pass unnoticed.
        EXPECT_EQ(view->checklistTitles(), c.titles);
        EXPECT_EQ(view->checklist()->isVisible(), !c.titles.isEmpty()) << "no empty frame";
        EXPECT_EQ(view->checklist()->rowCount(), c.titles.size());
        EXPECT_EQ(rowTexts(), c.titles);
        // Five rows need four dividers and one row needs none. For an empty list the subtraction
        // gives -1, which the maximum lifts to 0.
        EXPECT_EQ(dividers(), std::max<int>(0, int(c.titles.size()) - 1)) << "a divider only between rows";
        // A hidden list must also give up its space, so the card moves up to within 5 pixels of
        // the top.
        if (c.titles.isEmpty())
            EXPECT_LT(view->setupStep()->geometry().top(), 5) << "the model card comes first";
        else
            EXPECT_GT(view->setupStep()->geometry().top(), view->checklist()->geometry().bottom());
    }
}

TEST_F(ReadyStepViewTest, AClientSetUpWhileTheStepShowsGetsItsRowAtOnce) {
    configureClaude(QStringLiteral("/opt/old/glimmerdeck-mcp"));
    refresh();
    make();
    // Configured with a false flag is the state for an entry whose path is out of date; it is not
    // the same as having no entry, yet it shows no row.
    ASSERT_EQ(claude->state(), assistant::ClaudeDesktopInstallState::configured(false));
    EXPECT_TRUE(view->checklistTitles().isEmpty());

    configureClaude(launcherPath);
    // The view is not rebuilt or told anything here: the row has to come from the service's own
    // change.
    blockingWait(claude->refreshState());
    EXPECT_EQ(view->checklistTitles(), QStringList{QStringLiteral("Claude Desktop")});
    EXPECT_TRUE(view->checklist()->isVisible());

    // Switched on in the reverse order, listed in the fixed one.
    configureCodex(launcherPath);
    blockingWait(codex->refreshState());
    onboarding->setCaptureCopiedImages(true);
    view->setHasSelectedFolder(true);
    view->setPhotosLibraryEnabled(true);
    EXPECT_EQ(view->checklistTitles(),
              (QStringList{platform::PhotoLibraryFolder(platform::PhotoLibraryFolder::defaultPath()).name(), QStringLiteral("Your screenshot folders"),
                           QStringLiteral("Copied images"), QStringLiteral("Claude Desktop"), QStringLiteral("Codex")}));

    // The reverse direction: switching a source off takes its row away from the open step.
    onboarding->setCaptureCopiedImages(false);
    EXPECT_FALSE(view->checklistTitles().contains(QStringLiteral("Copied images")));
}

TEST_F(ReadyStepViewTest, TheToggleComesLastAndTheDownloadFlagPassesThrough) {
    QWidget* made = nullptr;
    // The view passes the parent to the factory and keeps the widget it gets back; `made` records
    // it so that the test can compare the two.
    make([&](QWidget* parent) {
        made = new QLabel(QStringLiteral("Notifications"), parent);
        return made;
    });
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(view->notificationToggle(), made);
    EXPECT_TRUE(view->isAncestorOf(made));
    // Both keep their own side insets, so they line up when they are laid out alike.
    EXPECT_EQ(made->geometry().width(), view->setupStep()->geometry().width());
    EXPECT_EQ(made->geometry().left(), view->setupStep()->geometry().left());
    // At least the step's own spacing separates the card from the toggle below it.
    EXPECT_GE(made->geometry().top(), view->setupStep()->geometry().bottom() + ReadyStepView::spacing);

    QSignalSpy told(view.get(), &ReadyStepView::hasStartedDownloadChanged);
    // `make()` switched the flag on, so false is a real change and must be reported once.
    view->setHasStartedDownload(false);
    EXPECT_FALSE(view->hasStartedDownload());
    EXPECT_EQ(told.count(), 1);

    // Builds a new view without a factory, which destroys the first one along with its toggle;
    // `made` must not be used after this.
    ReadyStepView& plain = make();
    EXPECT_EQ(plain.notificationToggle(), nullptr);
}

// Grabs the step with a checklist over a failed download and over a download halfway, in each palette.
TEST_F(ReadyStepViewTest, TheStepFollowsALightAndADarkPalette) {
    configureCodex(launcherPath);
    refresh();
    make();
    view->setPhotosLibraryEnabled(true);
    view->setHasSelectedFolder(true);
    QTemporaryDir grabs;
    // One state for each look of the card: an error with nothing loaded, a download at 42 percent,
    // and a finished set-up.
    const std::vector<std::pair<QString, SetupStepPresentation>> states{
        {QStringLiteral("failed"), {false, 0, false, QStringLiteral("The models could not be downloaded."), false}},
        {QStringLiteral("loading"), {true, 0.42, false, std::nullopt, true}},
        {QStringLiteral("ready"), {false, 1, true, std::nullopt, true}},
    };
    for (const auto& [name, presentation] : states) {
        view->setPresentation(presentation);
        // The view is reused, so from the second state on the light palette follows a dark one and
        // the switch is tested in both directions.
        for (const bool dark : {false, true}) {
            view->setPalette(detailGrabs::palette(dark));
            // A palette change spreads through events and may cause further ones, hence several
            // turns before the picture is taken.
            for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
            const QImage image = view->grab().toImage();
            detailGrabs::save(image, grabs.path(),
                              QStringLiteral("ready-step-%1-%2.png").arg(name, detailGrabs::paletteName(dark)));
            // A point 12 pixels in from the list's top right corner, where its background shows
            // inside the frame.
            const QPoint insideList = view->checklist()->geometry().topRight() + QPoint(-12, 12);
            // The comparison works both ways: the background must be darker than 0.3 in the dark
            // palette and must not be in the light one.
            EXPECT_EQ(detailGrabs::luminance(image.pixelColor(insideList)) < 0.3, dark) << name.toStdString();
        }
    }
}

} // namespace
} // namespace glimmerdeck::ui
