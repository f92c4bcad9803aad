/*
 * Drives real message boxes and file dialogs through the prompts object and checks both how they
 * are set up and what they answer. A dialog test starts a prompt, which hands back a pending
 * answer, then pumps the event loop until the dialog is visible, acts on it as a user would and
 * only then blocks on the answer. Blocking earlier would leave nobody to close the dialog. The
 * dialogs hang on one shown parent window, and a hidden or destroyed parent has cases of its own.
 */
#include "ui/actions/ConfigurationPromptDialogs.h"

#include "support/ui/DetailGrabPalettes.h"
#include "core/AsyncKit.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace glimmerdeck::ui {
namespace {

using Prompts = assistant::ConfigurationPrompts;

class ConfigurationPromptDialogsTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        window.resize(640, 480);
        window.show();
    }
    // The prompts go first, while their parent window still exists; remaining background work is
    // then run out before the temporary root goes.
    void TearDown() override {
        prompts.reset();
        glimmerdeck::test::drainBackgroundWork();
        TempRootTest::TearDown();
    }
    // Uses EXPECT because ASSERT cannot leave a function that returns a value. With no dialog, or
    // one of another type, the result is null, so callers assert on the pointer.
    template <typename Dialog> Dialog* waitForDialog() {
        EXPECT_TRUE(glimmerdeck::test::waitUntil([&] { return prompts->currentDialog() && prompts->currentDialog()->isVisible(); }));
        return qobject_cast<Dialog*>(prompts->currentDialog());
    }
    static QPushButton* buttonNamed(QMessageBox* box, const QString& text) {
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == text) return qobject_cast<QPushButton*>(button);
        }
        return nullptr;
    }

    // Declared before prompts, which takes its address, and so also destroyed after it.
    QWidget window;
    std::unique_ptr<ConfigurationPromptDialogs> prompts = std::make_unique<ConfigurationPromptDialogs>(&window);
};

TEST_F(ConfigurationPromptDialogsTest, AnAlertIsAWindowModalBoxAnsweringWithTheButtonIndex) {
    struct Case {
        QStringList buttons;
        const char* pressed; // "Escape" for the key, none for a close without a button
        int expected;
    };
    // The answer is the position in the given list: Cancel in {Set Up, Cancel} is 1. Escape counts
    // as Cancel, closing without a button gives -1, and an empty list gets a single OK with index
    // 0.
    const std::vector<Case> cases = {
        {{QStringLiteral("Set Up"), QStringLiteral("Cancel")}, "Set Up", 0},
        {{QStringLiteral("Set Up"), QStringLiteral("Cancel")}, "Cancel", 1},
        {{QStringLiteral("Grant Access"), QStringLiteral("Cancel")}, "Escape", 1},
        {{QStringLiteral("Grant Access"), QStringLiteral("Cancel")}, nullptr, -1},
        {{}, "OK", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pressed ? c.pressed : "closed");
        auto answer = prompts->showAlert({QStringLiteral("Set Up Glimmerdeck Server"), QStringLiteral("This will update"),
                                          Prompts::AlertStyle::warning, c.buttons});
        QMessageBox* box = waitForDialog<QMessageBox>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->parentWidget(), &window);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->text(), QStringLiteral("<b>Set Up Glimmerdeck Server</b>"));
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Set Up Glimmerdeck Server"));
        EXPECT_EQ(box->informativeText(), QStringLiteral("This will update"));
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        const QStringList expectedButtons = c.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : c.buttons;
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->defaultButton()->text(), expectedButtons.first());
        EXPECT_EQ(box->buttons().size(), expectedButtons.size());
        // The string_view makes this compare characters rather than pointers; null is ruled out
        // first, since a view cannot be built from it.
        if (c.pressed && c.pressed == std::string_view("Escape")) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else if (c.pressed) {
            QPushButton* button = buttonNamed(box, QString::fromLatin1(c.pressed));
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->accessibleName(), button->text());
            button->click();
        } else {
            // Closes the box without going through a button, which is what separates this case
            // from Escape.
            box->reject();
        }
        // The box is closed by now, so the answer can arrive, and the prompt has ended before the
        // next case opens one.
        EXPECT_EQ(blockingWait(std::move(answer)), c.expected);
    }
}

TEST_F(ConfigurationPromptDialogsTest, TheSavePanelProposesTheFileAndAnswersWithTheChosenPath) {
    const QString folder = path(QStringLiteral("config/Claude"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The last two flags, true and false, show up below as a dialog that is not read-only and
    // leaves hidden files out. The open panel passes false and true and gets the opposite.
    auto choice = prompts->chooseSaveLocation({QStringLiteral("Choose where to save the Glimmerdeck server settings."),
                                               QStringLiteral("Set Up"), QStringLiteral("JSON (*.json)"), folder,
                                               QStringLiteral("claude_desktop_config.json"), true, false});
    QFileDialog* dialog = waitForDialog<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("JSON (*.json)")});
    EXPECT_EQ(dialog->directory().absolutePath(), folder);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Set Up"));
    EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly));
    EXPECT_FALSE(dialog->filter().testFlag(QDir::Hidden));
    // Found by its label among the child widgets, which works only with Qt's own dialog; a native
    // one has no such children.
    QPushButton* accept = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Set Up")) accept = button;
    }
    ASSERT_NE(accept, nullptr);
    accept->click();
    // Nothing was typed, so the answer is the proposed folder joined with the proposed name.
    EXPECT_EQ(blockingWait(std::move(choice)), std::optional<QString>(folder + QStringLiteral("/claude_desktop_config.json")));
}

TEST_F(ConfigurationPromptDialogsTest, TheOpenPanelShowsHiddenFilesAndACancelAnswersNothing) {
    auto choice = prompts->chooseExistingFile({QStringLiteral("Please select your Claude Desktop configuration file to grant access:"),
                                               QStringLiteral("Grant Access"), QStringLiteral("JSON (*.json)"), root(), {},
                                               false, true});
    QFileDialog* dialog = waitForDialog<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ReadOnly));
    EXPECT_TRUE(dialog->filter().testFlag(QDir::Hidden));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Grant Access"));
    dialog->reject();
    // A cancel answers with no value, not with an empty path.
    EXPECT_EQ(blockingWait(std::move(choice)), std::nullopt);
}

TEST_F(ConfigurationPromptDialogsTest, PromptsNeedAVisibleWindow) {
    QWidget hidden;
    EXPECT_EQ(ConfigurationPromptDialogs::forKeyOrMainWindow(&hidden), nullptr);
    // Without a given window the result follows the active one. Whether there is one depends on
    // the platform running the test, so the two sides are compared instead of fixing a result.
    EXPECT_EQ(ConfigurationPromptDialogs::forKeyOrMainWindow(nullptr) == nullptr, QApplication::activeWindow() == nullptr);
    EXPECT_NE(ConfigurationPromptDialogs::forKeyOrMainWindow(&window), nullptr);

    // The parent dies after the prompts object was made. The alert must notice this and answer -1,
    // as for a box closed without a button, since nobody could press anything here.
    auto orphan = std::make_unique<QWidget>();
    ConfigurationPromptDialogs gone(orphan.get());
    orphan.reset();
    auto answer = gone.showAlert({QStringLiteral("Configuration Error"), {}, Prompts::AlertStyle::critical, {}});
    EXPECT_EQ(blockingWait(std::move(answer)), -1);
}

TEST_F(ConfigurationPromptDialogsTest, AlertsReadInLightAndDarkPalettes) {
    for (const bool dark : {false, true}) {
        window.setPalette(detailGrabs::palette(dark));
        auto answer = prompts->showAlert(
            {QStringLiteral("Set Up Glimmerdeck Server"),
             QStringLiteral("This will update the Glimmerdeck server settings in Claude Desktop.\n\nLocation: ") +
                 path(QStringLiteral("config/Claude/claude_desktop_config.json")) +
                 QStringLiteral("\nCommand: /home/user/.local/share/Glimmerdeck/MCP/glimmerdeck-mcp\n\nClaude Desktop must "
                                "be fully quit and reopened after config or server changes.\n\nYour existing server "
                                "configurations won't be affected."),
             Prompts::AlertStyle::warning,
             {QStringLiteral("Set Up"), QStringLiteral("Cancel")}});
        QMessageBox* box = waitForDialog<QMessageBox>();
        ASSERT_NE(box, nullptr);
        // A dialog is a window of its own and by default does not inherit its parent's palette, so
        // the box gets it directly before the grab.
        box->setPalette(detailGrabs::palette(dark));
        const QImage image = box->grab().toImage();
        detailGrabs::save(image, root(), QStringLiteral("configuration-alert-%1.png").arg(detailGrabs::paletteName(dark)));
        // The informative text is laid out in full, on the palette's window colour.
        const auto labels = box->findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
            return label->text().contains(QStringLiteral("won't be affected"));
        }));
        // Two pixels from the left edge at mid height lies in the margin, clear of text. Luminance
        // below 0.5 must hold for the dark palette and fail for the light one.
        EXPECT_EQ(detailGrabs::luminance(image.pixelColor(2, image.height() / 2)) < 0.5, dark);
        buttonNamed(box, QStringLiteral("Cancel"))->click();
        EXPECT_EQ(blockingWait(std::move(answer)), 1);
    }
}

} // namespace
} // namespace glimmerdeck::ui
