// Both assistant connection sheets as a person uses them, in the real app on a display with a window
// manager: the sidebar's row opens the sheet, Install asks once and writes the client's file (none
// there yet, or one holding the person's own servers, keys, profiles and comments, all of which stay),
// Reinstall writes it again, the Advanced section's Stop pauses connections behind its question and
// the sheet's Enable resumes them, and Escape closes the sheet. The Install step is the one whose sheet
// used to delete the install panel from inside its own click, taking the app down.
#include "journeys/JourneyTest.h"

#include "assistant/ClaudeDesktopConfiguration.h"
#include "assistant/CodexDesktopConfiguration.h"
#include "assistant/GlimmerdeckMCPLauncher.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <nlohmann/json.hpp>

#include <ostream>

#include <X11/keysym.h>

namespace glimmerdeck::journeys {
namespace {

using namespace std::chrono_literals;

// Where a person clicks, from the top-left corner of each window's client area (the window sizes are
// the app's own: 1280×800 for the main window, 500×440 for a sheet, 500×600 with Advanced open).
constexpr QPoint kClaudeRow{53, 753};
constexpr QPoint kCodexRow{53, 778};
constexpr QPoint kInstallButton{80, 169};
constexpr QPoint kAdvancedToggle{70, 303};
constexpr QPoint kReinstallButton{60, 339};
constexpr QPoint kStopButton{405, 486};
constexpr QPoint kStopServerAnswer{109, 104};
constexpr QPoint kEnableButton{113, 317};
// A spot inside the "Try asking" box, which the sheet shows once the client is set up: the sheet's
// white background until then, the box's grey after.
constexpr QPoint kExamplesBox{440, 160};
constexpr int kOpenSheetHeight = 600;

const QString kStopQuestion = QStringLiteral("Stop the Glimmerdeck server?");

struct Client {
    const char* name;
    QString sheetTitle;
    QString question;
    QPoint row;
    // The client's file in the home.
    QString (*file)(const test::AppHome&);
};

const Client kCodex{"Codex", QStringLiteral("Codex"), QStringLiteral("Set Up Glimmerdeck for Codex"), kCodexRow,
                    [](const test::AppHome& home) { return home.codexConfigurationFile(); }};
const Client kClaude{"Claude Desktop", QStringLiteral("Claude Desktop"), QStringLiteral("Set Up Glimmerdeck Server"), kClaudeRow,
                     [](const test::AppHome& home) {
                         return home.home() + QStringLiteral("/.config/Claude/claude_desktop_config.json");
                     }};

// A Codex file as a person keeps it: comments, top-level keys, a profile and another server.
const QByteArray kTheirCodexFile = "# my own settings\n"
                                   "model = \"o3\"  # the default\n"
                                   "approval_policy = \"on-request\"\n\n"
                                   "[profiles.work]\n"
                                   "model = \"o4-mini\"\n\n"
                                   "# a server of their own\n"
                                   "[mcp_servers.other]\n"
                                   "command = \"/usr/bin/other\"\n"
                                   "args = [\"--stdio\"]\n";
const QByteArray kTheirClaudeFile = R"({"globalShortcut": "Ctrl+Space",
  "mcpServers": {"other": {"command": "/usr/bin/other", "args": ["--stdio"], "env": {"TOKEN_FILE": "/t"}}},
  "theme": "dark"})";

class AssistantSheetJourneyTest : public JourneyTest {
protected:
    QString launcher() const { return assistant::GlimmerdeckMCPLauncher::launcherPathUnderHome(home->home()); }

    // The file is what the person had, with this app's entry added and nothing else changed.
    testing::AssertionResult holdsTheirsAndOurs(const Client& client, const QByteArray& theirs) const {
        const QByteArray now = readFile(client.file(*home));
        if (&client == &kCodex) {
            const QByteArray ours = assistant::CodexDesktop::serverTable(launcher()).toUtf8() + "\n";
            const QByteArray expected = theirs.isEmpty() ? ours : theirs + "\n" + ours;
            if (now == expected) return testing::AssertionSuccess();
            return testing::AssertionFailure() << "the Codex file holds:\n" << now.toStdString();
        }
        nlohmann::json expected = theirs.isEmpty() ? nlohmann::json::object() : nlohmann::json::parse(theirs.toStdString());
        expected["mcpServers"]["Glimmerdeck"] = {{"command", launcher().toStdString()}, {"args", nlohmann::json::array()},
                                                 {"env", nlohmann::json::object()}};
        const nlohmann::json parsed = nlohmann::json::parse(now.toStdString(), nullptr, false);
        if (parsed == expected) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the Claude Desktop file holds:\n" << now.toStdString();
    }

    // The assistant server takes connections on the port its endpoint file names.
    bool serverAccepts() const {
        QFile endpoint(home->endpointFile());
        if (!endpoint.open(QIODevice::ReadOnly)) return false;
        const int port = QJsonDocument::fromJson(endpoint.readAll()).object().value(QStringLiteral("port")).toInt();
        if (port <= 0) return false;
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        return socket.waitForConnected(1000);
    }

    // Presses the answer of the question titled `title` that Return gives (its default button).
    void answer(const QString& title) {
        ASSERT_TRUE(windowShown(title));
        ASSERT_TRUE(focused(title));
        press({XK_Return});
        ASSERT_TRUE(windowGone(title));
    }

    void walkTheSheet(const Client& client, const QByteArray& theirs) {
        grab(QStringLiteral("%1-main.png").arg(QString::fromUtf8(client.name)));
        clickIn(kMainWindow, client.row);
        ASSERT_TRUE(windowShown(client.sheetTitle));
        grab(QStringLiteral("%1-sheet.png").arg(QString::fromUtf8(client.name)));

        // Install: one question names the file, then the file is written; the app lives on.
        clickIn(client.sheetTitle, kInstallButton);
        answer(client.question);
        ASSERT_TRUE(eventually([&] { return holdsTheirsAndOurs(client, theirs); }, 20s)) << holdsTheirsAndOurs(client, theirs);
        ASSERT_TRUE(healthy());
        // The sheet learns of the file from the client's state, read again off the main thread after the
        // write: on a loaded machine that takes seconds, while the screen holds still and the Advanced
        // toggle is not yet where it goes. A person waits for the sheet to show the client set up.
        ASSERT_TRUE(eventually([&] { return greyIn(client.sheetTitle, kExamplesBox) < 250; }, 20s))
            << "the sheet did not show the client as set up";
        grab(QStringLiteral("%1-configured.png").arg(QString::fromUtf8(client.name)));

        // Reinstall from the Advanced section leaves the same file. A person clicks once the sheet holds
        // still, and reaches for Reinstall once the opened section has grown the sheet.
        waitForStillScreen(3s);
        clickIn(client.sheetTitle, kAdvancedToggle);
        const auto sheetHeight = [&] { return screen->window(client.sheetTitle).value_or(QRect()).height(); };
        ASSERT_TRUE(eventually([&] { return sheetHeight() == kOpenSheetHeight; }, 20s)) << "the Advanced section did not open";
        waitForStillScreen(3s);
        clickIn(client.sheetTitle, kReinstallButton);
        answer(client.question);
        EXPECT_TRUE(holdsTheirsAndOurs(client, theirs));
        grab(QStringLiteral("%1-advanced.png").arg(QString::fromUtf8(client.name)));

        // Pause connections behind the question, then resume them from the sheet.
        ASSERT_TRUE(eventually([&] { return serverAccepts(); }, 20s));
        clickIn(client.sheetTitle, kStopButton);
        ASSERT_TRUE(windowShown(kStopQuestion));
        clickIn(kStopQuestion, kStopServerAnswer);
        ASSERT_TRUE(windowGone(kStopQuestion));
        ASSERT_TRUE(eventually([&] { return !serverAccepts(); }, 20s)) << "connections were not paused";
        grab(QStringLiteral("%1-paused.png").arg(QString::fromUtf8(client.name)));
        clickIn(client.sheetTitle, kEnableButton);
        ASSERT_TRUE(eventually([&] { return serverAccepts(); }, 20s)) << "connections were not resumed";

        // Escape closes the sheet; the main window is still there.
        ASSERT_TRUE(focused(client.sheetTitle));
        press({XK_Escape});
        ASSERT_TRUE(windowGone(client.sheetTitle));
        ASSERT_TRUE(windowShown(kMainWindow));
        EXPECT_TRUE(holdsTheirsAndOurs(client, theirs));
    }
};

struct SheetCase {
    const char* name;
    const Client* client;
    QByteArray theirs; // the file before, none when empty
    // The search models are installed; without, connecting must not wait for them (their hub is out of reach).
    bool models = true;
};

void PrintTo(const SheetCase& c, std::ostream* out) { *out << c.client->name << ", " << c.name; }

class AssistantSheetJourney : public AssistantSheetJourneyTest, public testing::WithParamInterface<SheetCase> {};

TEST_P(AssistantSheetJourney, InstallReinstallPauseResumeAndClose) {
    const SheetCase& c = GetParam();
    startApp({.screenshotCount = 4, .installModels = c.models}, [&] {
        // The person has the client installed (its folder is there) and has met the naming introduction.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(c.client->file(*home)).absolutePath()));
        if (!c.theirs.isEmpty()) writeFile(c.client->file(*home), c.theirs);
        markNamingIntroductionSeen();
    });
    ASSERT_TRUE(windowShown(kMainWindow));
    ASSERT_TRUE(focused(kMainWindow));
    walkTheSheet(*c.client, c.theirs);
}

// No place for the client's folder (a file stands where it belongs): the save panel asks where, and the
// person names a file that already holds their own settings. It is merged into, with no question of
// replacing it. (This is the path whose sheet once deleted its install panel under the focus.)
TEST_F(AssistantSheetJourneyTest, CodexIntoAFileChosenInTheSavePanelKeepsWhatItHeld) {
    QString chosen;
    startApp({.screenshotCount = 4}, [&] {
        writeFile(home->home() + QStringLiteral("/.codex"), "not a folder");
        chosen = home->home() + QStringLiteral("/elsewhere/config.toml");
        writeFile(chosen, kTheirCodexFile);
        markNamingIntroductionSeen();
    });
    ASSERT_TRUE(windowShown(kMainWindow));
    ASSERT_TRUE(focused(kMainWindow));
    clickIn(kMainWindow, kCodex.row);
    ASSERT_TRUE(windowShown(kCodex.sheetTitle));
    clickIn(kCodex.sheetTitle, kInstallButton);
    answer(kCodex.question);

    const QString panel = QStringLiteral("Choose where to save the Glimmerdeck Codex configuration.");
    ASSERT_TRUE(windowShown(panel));
    ASSERT_TRUE(focused(panel));
    grab(QStringLiteral("Codex-save-panel.png"));
    // The file name field has the focus: the person types the whole path of their file.
    press({XK_Control_L, XK_a});
    ASSERT_TRUE(keyboard->typeText(chosen));
    press({XK_Return});
    ASSERT_TRUE(windowGone(panel));
    ASSERT_TRUE(eventually([&] { return readFile(chosen) != kTheirCodexFile; }, 20s));
    const QByteArray ours = assistant::CodexDesktop::serverTable(launcher()).toUtf8() + "\n";
    EXPECT_EQ(readFile(chosen), kTheirCodexFile + "\n" + ours);
    EXPECT_EQ(readFile(home->home() + QStringLiteral("/.codex")), "not a folder");
    for (const QString& title : screen->windowTitles()) EXPECT_FALSE(title.contains(QStringLiteral("Save"))) << title.toStdString();
    ASSERT_TRUE(healthy());
    ASSERT_TRUE(focused(kCodex.sheetTitle));
    // Under a heavy load the first Escape after the panel now and then goes unanswered (1 run in 5 at
    // ten tests in parallel); a person presses it again.
    for (int attempt = 0; attempt < 3 && screen->window(kCodex.sheetTitle); ++attempt) {
        press({XK_Escape});
        screen->waitForWindow(kCodex.sheetTitle, 10s, false);
    }
    ASSERT_TRUE(windowGone(kCodex.sheetTitle));
}

std::string caseName(const testing::TestParamInfo<SheetCase>& info) { return info.param.name; }

// One suite a client, so that the two run side by side.
INSTANTIATE_TEST_SUITE_P(Codex, AssistantSheetJourney,
                         testing::Values(SheetCase{"WithoutModelsIntoNoFile", &kCodex, {}, false},
                                         SheetCase{"IntoTheirFile", &kCodex, kTheirCodexFile}),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Claude, AssistantSheetJourney,
                         testing::Values(SheetCase{"WithoutModelsIntoNoFile", &kClaude, {}, false},
                                         SheetCase{"IntoTheirFile", &kClaude, kTheirClaudeFile}),
                         caseName);

} // namespace
} // namespace glimmerdeck::journeys
