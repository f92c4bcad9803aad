/*
 * Tests the prompt that asks whether a client may connect, from the controller that shows it to
 * the action that runs on an answer. The fixture records each callback in `answers`, so a test can
 * tell one call from none or two. Allowing, refusing and withdrawing must each leave the
 * controller without a window. The last test checks the texts for unknown and known clients.
 */
#include "assistant/ConnectionApprovalWindowController.h"
#include "support/EventLoopWait.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace glimmerdeck::test {
namespace {

using assistant::ConnectionApprovalWindowController;

// What the prompt reported: each approval with its checkbox value, and the refusals.
struct Answers {
    // Keeps one entry per call instead of a single flag, so a second approval would be noticed.
    std::vector<bool> approvals;
    int denials = 0;
};

class ConnectionApprovalWindowTest : public ::testing::Test {
protected:
    // The callbacks write to `answers` through the captured fixture, and a test that shows several
    // prompts resets it between them.
    void show(const QString& name = QStringLiteral("Probe"), bool known = false) {
        controller.show(name, known, [this](bool alwaysTrust) { answers.approvals.push_back(alwaysTrust); },
                        [this] { ++answers.denials; });
        ASSERT_NE(controller.window(), nullptr);
    }
    void press(Qt::Key key) {
        auto* window = controller.window();
        ASSERT_NE(window, nullptr);
        QTest::keyClick(window, key);
        // Runs what the key press left queued, so the checks after it see the finished result.
        QCoreApplication::processEvents();
    }

    ConnectionApprovalWindowController controller;
    Answers answers;
};

TEST_F(ConnectionApprovalWindowTest, ReturnAllowsOnceWithTheCheckboxValue) {
    for (bool checked : {false, true}) {
        SCOPED_TRACE(checked);
        answers = {};
        show();
        EXPECT_FALSE(controller.window()->alwaysTrustBox()->isChecked()); // every prompt starts unchecked
        controller.window()->alwaysTrustBox()->setChecked(checked);
        press(Qt::Key_Return);
        // Comparing with a list of one element checks two things: the action ran once, and it
        // received the checkbox value.
        EXPECT_EQ(answers.approvals, std::vector<bool>{checked});
        EXPECT_EQ(answers.denials, 0);
        EXPECT_EQ(controller.window(), nullptr);
    }
}

TEST_F(ConnectionApprovalWindowTest, EscapeTheDenyButtonAndTheCloseButtonEachDenyOnce) {
    // The actions look up the window when they run, because each round of the loop below shows a
    // new one.
    const std::vector<std::function<void()>> refusals{
        [this] { press(Qt::Key_Escape); },
        [this] { controller.window()->denyButton()->click(); },
        [this] { controller.window()->close(); },
    };
    for (std::size_t i = 0; i < refusals.size(); ++i) {
        SCOPED_TRACE(i);
        answers = {};
        show();
        // A QPointer turns null when its object is destroyed, so the last check of the round is
        // valid whether the dialog was deleted or just hidden.
        QPointer<QDialog> window = controller.window();
        refusals[i]();
        QCoreApplication::processEvents();
        EXPECT_EQ(answers.denials, 1);
        EXPECT_TRUE(answers.approvals.empty());
        EXPECT_EQ(controller.window(), nullptr);
        EXPECT_TRUE(!window || !window->isVisible());
    }
}

TEST_F(ConnectionApprovalWindowTest, WithdrawingThePromptRunsNeitherAction) {
    show();
    QPointer<QDialog> window = controller.window();
    // Withdrawing closes the window without a user's decision, so it must not count as a refusal
    // the way closing it by hand does.
    controller.dismiss();
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.denials, 0);
    EXPECT_TRUE(answers.approvals.empty());
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_TRUE(!window || !window->isVisible());
}

TEST_F(ConnectionApprovalWindowTest, ThePromptNamesTheClientWarnsAboutUnknownOnesAndListsTheClipboard) {
    show(QStringLiteral("Some Tool"), false);
    auto* window = controller.window();
    EXPECT_EQ(window->width(), assistant::ConnectionApprovalView::kWidth);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Connection Request"));
    QStringList texts;
    for (const QLabel* label : window->findChildren<QLabel*>()) texts.push_back(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Allow \u201CSome Tool\u201D to use Glimmerdeck?")));
    EXPECT_NE(window->findChild<QLabel*>(QStringLiteral("unknownClientWarning")), nullptr);
    // filter keeps the texts that contain the word, so exactly one label may mention the
    // clipboard. On failure the label texts are printed, joined by bars.
    EXPECT_TRUE(texts.filter(QStringLiteral("clipboard")).size() == 1) << texts.join(QLatin1Char('|')).toStdString();
    controller.dismiss();

    show(QStringLiteral("Known"), true);
    // The label is looked up by object name, so its absence for a known client doesn't depend on
    // the wording of the warning.
    EXPECT_EQ(controller.window()->findChild<QLabel*>(QStringLiteral("unknownClientWarning")), nullptr);
    controller.dismiss();
}

} // namespace
} // namespace glimmerdeck::test
