// The sidebar's support header over scripted support operations: the Contact Support button opens
// and closes the form, Send takes only a description that is more than white space and hands over the
// trimmed report, the form reads Sending…, then thanks and closes 1.2 s later on the virtual clock;
// a failed send closes the form and offers the draft or the export in an alert, a failed draft keeps
// the text and offers the export, a failed export is shown, and overlapping flows keep each other's
// state.
#include "ui/sidebar/SupportFormRig.h"

#include "support/TestGate.h"
#include "ui/widgets/LabelColors.h"

#include <QApplication>
#include <QSignalSpy>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <deque>

namespace glimmerdeck::ui::test {
namespace {

using glimmerdeck::test::TestGate;
using glimmerdeck::test::waitUntil;
using Phase = SupportSendState::Phase;
using namespace std::chrono_literals;

// The tests expect a failure message to be the error's description, a blank line and one of these
// endings. Only the first mentions mail, because after a failed draft the export is what remains
// to offer.
const QString kSendFailedWayOut = QStringLiteral("You can send it from your mail app instead, or export the logs to a file.");
const QString kDraftFailedWayOut = QStringLiteral("You can export the logs to a file and send them another way.");

// One call into the scripted operations: it waits until the test finishes it, with a failure or not.
struct SupportHeaderCall {
    // The operation stays suspended here until succeed() or fail() opens the gate, which lets a
    // test inspect the header while a send, a draft or an export is still running.
    TestGate gate;
    std::optional<QString> failure;

    void succeed() { gate.open(); }
    void fail(const QString& description) {
        // Has to be set before the gate opens, because the waiting operation reads it right after
        // it gets through.
        failure = description;
        gate.open();
    }
};

// Support operations that record their arguments and wait for the test.
class SupportHeaderScript {
public:
    // The callbacks capture this object, so it must outlive the operations that use it. It can be
    // called again for a second header, whose calls are then appended to the same lists.
    SidebarSupportActions actions() {
        return SidebarSupportActions{
            .sendReport = [this](SupportReport report) { return call(sent, sends, std::move(report)); },
            .openDraft = [this](SupportReport report) { return call(drafted, drafts, std::move(report)); },
            .exportLogs = [this] { return exportArchive(); },
            .revealExportedLogs = [this](QString path) { revealed.append(path); },
        };
    }

    // Entries with the same index in sent and sends belong to one call, as call() appends to both
    // together. The same holds for drafted and drafts, so a test can read a report and then finish
    // exactly that call.
    std::vector<SupportReport> sent;
    std::vector<std::shared_ptr<SupportHeaderCall>> sends;
    std::vector<SupportReport> drafted;
    std::vector<std::shared_ptr<SupportHeaderCall>> drafts;
    std::vector<std::shared_ptr<SupportHeaderCall>> exports;
    QStringList revealed;

private:
    // The arguments are recorded before the first suspension, so a test can see a call while it is
    // still pending. After the gate only the local shared pointer is used, which keeps the call's
    // data alive for as long as the coroutine needs it.
    static QCoro::Task<> call(std::vector<SupportReport>& reports, std::vector<std::shared_ptr<SupportHeaderCall>>& calls,
                              SupportReport report) {
        auto call = std::make_shared<SupportHeaderCall>();
        reports.push_back(std::move(report));
        calls.push_back(call);
        co_await call->gate.pass();
        // The exception is how a failure reaches the header: its description becomes the first
        // part of the message that the alerts show.
        if (call->failure) throw GlimmerdeckError(*call->failure);
    }
    QCoro::Task<QString> exportArchive() {
        auto call = std::make_shared<SupportHeaderCall>();
        exports.push_back(call);
        co_await call->gate.pass();
        if (call->failure) throw GlimmerdeckError(*call->failure);
        // The number is the count of exports at the time this one finishes, not when it began, so
        // a single export ends in -1.zip.
        co_return QStringLiteral("/downloads/Glimmerdeck-Diagnostics-%1.zip").arg(exports.size());
    }
};

class SidebarHeaderViewTest : public SupportFormRig {
protected:
    // The rig has to be set up before it can build a header, and the header gets the scripted
    // operations in place of real ones.
    void SetUp() override {
        SupportFormRig::SetUp();
        makeHeader(script.actions());
    }
    void TearDown() override {
        // Whatever the test left waiting ends, so that no task is left suspended.
        for (auto* calls : {&script.sends, &script.drafts, &script.exports}) {
            // This also reaches calls that a test has finished, so opening a gate twice has to be
            // harmless. A call that failed keeps its failure, since succeed() does not clear it.
            for (const auto& call : *calls) call->succeed();
        }
        SupportFormRig::TearDown();
    }

    // A send that failed with `description`, its alert on screen.
    void failSend(const QString& description, const QString& text = QStringLiteral("Search misses my receipts")) {
        // Counting from the current size lets the helper run after earlier sends. An ASSERT in
        // here only leaves the helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE
        // before they use the alert.
        const std::size_t before = script.sends.size();
        sendFromForm(text, [&] { return script.sends.size() == before + 1; });
        script.sends.back()->fail(description);
        ASSERT_TRUE(waitUntil([&] { return visibleFailureAlert() != nullptr; }));
    }

    // Belongs to the derived fixture, so it is destroyed before the rig's members. Operations
    // still pending must therefore end in TearDown, before the vectors they refer to are gone.
    SupportHeaderScript script;
};

TEST_F(SidebarHeaderViewTest, HeaderShowsNameAndAnIconOnlySupportButton) {
    auto* button = header->supportButton();
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Contact Support"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Contact Support"));
    EXPECT_EQ(static_cast<QToolButton*>(button)->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus);
    // Labels nested deeper are left out of the count, so the one label found here has to be the
    // name itself.
    const QList<QLabel*> labels = header->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(labels.size(), 1);
    QLabel& name = *labels[0];
    EXPECT_EQ(name.text(), QStringLiteral("Glimmerdeck"));
    EXPECT_EQ(name.font().weight(), QFont::DemiBold);
    // The last pixel of the button leaves 16 free: in a header 300 wide it is 300 - 16 - 1 = 283.
    EXPECT_EQ(button->geometry().right(), header->width() - 16 - 1);

    // The name starts at the inset without an icon, and 10 after the 26-point icon with one, which
    // is painted into its square.
    header->setAppIcon(QIcon());
    EXPECT_EQ(name.geometry().left(), 16);
    QPixmap picture(64, 64);
    picture.fill(QColor(250, 40, 40));
    header->setAppIcon(QIcon(picture));
    // The name may move only once the layout has run, hence the wait. The expected left edge is 16
    // + 26 + 10 = 52.
    ASSERT_TRUE(waitUntil([&] { return name.geometry().left() == 16 + SidebarHeaderView::iconSide + 10; }));
    const QImage painted = header->grab().toImage();
    const int middle = header->height() / 2;
    // The first sample, at x = 16 + 13 = 29, is the middle of the icon. The second, at 16 + 26 + 4
    // = 46, lies in the gap between 42 and 51, so an icon painted too wide is caught.
    EXPECT_EQ(painted.pixelColor(16 + SidebarHeaderView::iconSide / 2, middle), QColor(250, 40, 40));
    EXPECT_NE(painted.pixelColor(16 + SidebarHeaderView::iconSide + 4, middle), QColor(250, 40, 40));
    header->setAppIcon(QIcon());
    EXPECT_TRUE(waitUntil([&] { return name.geometry().left() == 16; }));
}

TEST_F(SidebarHeaderViewTest, SupportButtonEscapeAndKeyboardOpenAndCloseTheForm) {
    QSignalSpy shown(header.get(), &SidebarHeaderView::showingSupportChanged);
    openForm();
    // Under its button, on the button's centre.
    const QRect button(header->supportButton()->mapToGlobal(QPoint()), header->supportButton()->size());
    EXPECT_GE(form().geometry().top(), button.bottom());
    EXPECT_EQ(form().width(), SupportFormPopup::formWidth);
    EXPECT_TRUE(form().descriptionEditor()->hasFocus());

    QTest::keyClick(form().descriptionEditor(), Qt::Key_Escape);
    EXPECT_FALSE(form().isVisible());
    EXPECT_FALSE(header->isShowingSupport());

    // The button takes the focus and Space presses it.
    header->supportButton()->setFocus();
    QTest::keyClick(header->supportButton(), Qt::Key_Space);
    EXPECT_TRUE(header->isShowingSupport());
    header->setShowingSupport(false);
    EXPECT_FALSE(form().isVisible());
    // Two openings and two closings, by different means, have to give one signal each. A repeated
    // signal for an unchanged state would raise the count.
    EXPECT_EQ(shown.size(), 4);

    // A sidebar that goes away takes the form with it.
    openForm();
    header->hide();
    EXPECT_FALSE(form().isVisible());
    EXPECT_FALSE(header->isShowingSupport());
}

TEST_F(SidebarHeaderViewTest, PressesOutsideCloseTheFormAndOnItsButtonDoNotOpenItAgain) {
    // While the form is open it has the pointer: presses anywhere arrive at its window.
    const auto pressAndRelease = [this](QWidget& target, QPoint at) {
        // The point is expressed in the form's own coordinates and may lie outside its rectangle,
        // which is how a popup learns of a press elsewhere.
        const QPoint inForm = form().mapFromGlobal(target.mapToGlobal(at));
        QTest::mousePress(form().windowHandle(), Qt::LeftButton, {}, inForm);
        // The press may have closed the form, so the release goes to the window under the pointer,
        // as it would on a real screen. That is what could turn into a click on the button and
        // open the form again.
        if (QWindow* under = target.window()->windowHandle()) {
            QTest::mouseRelease(under, Qt::LeftButton, {}, target.window()->mapFromGlobal(target.mapToGlobal(at)));
        }
    };
    QSignalSpy shown(header.get(), &SidebarHeaderView::showingSupportChanged);
    openForm();
    pressAndRelease(*header->supportButton(), header->supportButton()->rect().center());
    EXPECT_FALSE(form().isVisible());
    EXPECT_FALSE(header->isShowingSupport());

    openForm();
    // A spot in the header's corner, away from the support button, so this press can do nothing
    // but close the form.
    pressAndRelease(*header, QPoint(4, 4));
    EXPECT_FALSE(header->isShowingSupport());
    // Opened and closed twice, never opened again by the press that closed it.
    EXPECT_EQ(shown.size(), 4);

    // A press inside it stays there.
    openForm();
    // The field's window is the form itself, so here both the press and the release are delivered
    // to the form.
    pressAndRelease(*form().replyToField(), QPoint(6, 6));
    EXPECT_TRUE(header->isShowingSupport());
}

TEST_F(SidebarHeaderViewTest, FormWorksFromTheKeyboard) {
    header->supportButton()->setFocus();
    QTest::keyClick(header->supportButton(), Qt::Key_Space);
    ASSERT_TRUE(header->isShowingSupport());
    QWidget* focused = QApplication::focusWidget();
    ASSERT_EQ(focused, form().descriptionEditor());
    EXPECT_EQ(focused->accessibleName(), QStringLiteral("Describe the issue or feedback…"));
    QTest::keyClicks(focused, QStringLiteral("Export hangs"));

    // Tab leaves the editor rather than typing a tab into it.
    const auto next = [] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget();
    };
    focused = next();
    ASSERT_EQ(focused, form().replyToField());
    EXPECT_EQ(focused->accessibleName(), QStringLiteral("Your email, for a reply (optional)"));
    QTest::keyClicks(focused, QStringLiteral("me@example.org"));
    focused = next();
    ASSERT_EQ(focused, form().attachLogsSwitch());
    EXPECT_EQ(focused->accessibleName(), QStringLiteral("Include recent error log"));
    EXPECT_EQ(focused->accessibleDescription(), QStringLiteral("Errors from the last 7 days, with personal details removed"));
    // The switch starts on, so one press turns it off. The report at the end must carry that
    // choice.
    QTest::keyClick(focused, Qt::Key_Space);
    EXPECT_FALSE(header->attachesLogs());
    focused = next();
    ASSERT_EQ(focused, form().sendButton());
    EXPECT_EQ(focused->accessibleName(), QStringLiteral("Send"));
    QTest::keyClick(focused, Qt::Key_Space);

    // The operation may start on a later turn of the event loop, so the first report is read only
    // after the script has recorded it.
    ASSERT_TRUE(waitUntil([&] { return script.sends.size() == 1; }));
    EXPECT_EQ(script.sent[0].description, QStringLiteral("Export hangs"));
    EXPECT_EQ(script.sent[0].replyTo, QStringLiteral("me@example.org"));
    EXPECT_FALSE(script.sent[0].attachLogs);
}

TEST_F(SidebarHeaderViewTest, SendTakesOnlyADescriptionWithText) {
    struct Case {
        const char* description;
        bool sendable;
    };
    // What counts is the text left after trimming: the third entry is nothing but spaces, line
    // breaks and a tab and leaves none, while the last leaves Broken.
    const Case cases[] = {{"", false}, {" ", false}, {" \n\t \n", false}, {"x", true}, {"  Broken\n", true}};
    openForm();
    for (const Case& c : cases) {
        fill(QString::fromUtf8(c.description));
        EXPECT_EQ(form().sendButton()->isEnabled(), c.sendable) << c.description;
        EXPECT_EQ(form().canSend(), c.sendable) << c.description;
    }
    // Asked to send all-blank words anyway, the header refuses too.
    fill(QStringLiteral(" \n "));
    // Emitting the signal skips the disabled button, so the header's own check is what has to stop
    // the send. Events are processed afterwards to give a send started by mistake the chance to
    // show up.
    Q_EMIT form().sendRequested();
    QCoreApplication::processEvents();
    EXPECT_EQ(header->sendState(), SupportSendState());
    EXPECT_TRUE(script.sent.empty());
}

TEST_F(SidebarHeaderViewTest, PlaceholderGoesWithTheFirstCharacter) {
    // The placeholder's colour is found in the editor only while it is exactly empty.
    const auto showsPlaceholder = [this] {
        const QImage image = form().descriptionEditor()->grab().toImage();
        const QColor placeholder = form().descriptionEditor()->palette().color(QPalette::PlaceholderText);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // The tolerance allows for smoothed letter edges: against (200, 30, 160), a pixel
                // of (205, 38, 150) differs by 5 + 8 + 10 = 23 and matches, while a total of 24
                // does not.
                if (std::abs(pixel.red() - placeholder.red()) + std::abs(pixel.green() - placeholder.green()) +
                        std::abs(pixel.blue() - placeholder.blue()) < 24) {
                    return true;
                }
            }
        }
        return false;
    };
    QPalette palette = header->palette();
    // A strong colour of its own keeps ordinary text and background pixels from being taken for
    // the placeholder.
    palette.setColor(QPalette::PlaceholderText, QColor(200, 30, 160));
    header->setPalette(palette);
    openForm();
    EXPECT_TRUE(showsPlaceholder());
    // A single space shows the two rules apart: it is text enough to remove the placeholder, but
    // not enough to allow sending.
    QTest::keyClick(form().descriptionEditor(), Qt::Key_Space);
    EXPECT_EQ(header->descriptionText(), QStringLiteral(" "));
    EXPECT_FALSE(showsPlaceholder());
    EXPECT_FALSE(form().sendButton()->isEnabled());
    QTest::keyClick(form().descriptionEditor(), Qt::Key_Backspace);
    EXPECT_TRUE(showsPlaceholder());
}

TEST_F(SidebarHeaderViewTest, ReportIsTrimmedWithTheReplyAddressOnlyWhenGiven) {
    struct Case {
        const char* description;
        const char* replyTo;
        bool attachLogs;
        const char* sentDescription;
        // Empty means that the report must hold no address at all, which is different from holding
        // an empty string.
        std::optional<const char*> sentReplyTo;
    };
    const Case cases[] = {
        {"  It crashed\n\n", "", true, "It crashed", std::nullopt},
        {"Slow search", "   \n", true, "Slow search", std::nullopt},
        {"Slow search", "  me@example.org \n", false, "Slow search", "me@example.org"},
        // Not checked as an address: any other text goes as typed, trimmed.
        {"Hello", " call me maybe ", true, "Hello", "call me maybe"},
    };
    openForm();
    for (const Case& c : cases) {
        // The script keeps the calls of earlier cases, so each pass waits for one more than it
        // found.
        const std::size_t before = script.sends.size();
        form().setAttachesLogs(c.attachLogs);
        fill(QString::fromUtf8(c.description), QString::fromUtf8(c.replyTo));
        clickSend();
        ASSERT_TRUE(waitUntil([&] { return script.sends.size() == before + 1; }));
        // This refers into the vector and stays valid because no other report is added until the
        // next pass.
        const SupportReport& report = script.sent.back();
        EXPECT_EQ(report.description, QString::fromUtf8(c.sentDescription));
        EXPECT_EQ(report.replyTo, c.sentReplyTo ? std::optional(QString::fromUtf8(*c.sentReplyTo)) : std::nullopt);
        EXPECT_EQ(report.attachLogs, c.attachLogs);
        // Each report is taken through the thank-you and back to idle before the next, because
        // Send is not available while a report is on its way.
        script.sends.back()->succeed();
        ASSERT_TRUE(waitUntil([&] { return header->sendState().phase() == Phase::sent; }));
        clock->advance(SidebarHeaderView::sentDisplayTime);
        ASSERT_TRUE(waitUntil([&] { return header->sendState().phase() == Phase::idle; }));
        // The thank-you ends by closing the form, so it has to be opened again before the next
        // case can be filled in.
        if (!header->isShowingSupport()) openForm();
    }
}

TEST_F(SidebarHeaderViewTest, SuccessThanksThenClosesAfterTheDelayKeepingAddressAndSwitch) {
    openForm();
    EXPECT_TRUE(form().attachesLogs());
    QTest::mouseClick(form().attachLogsSwitch(), Qt::LeftButton);
    EXPECT_FALSE(header->attachesLogs());
    fill(QStringLiteral("Thumbnails flicker"), QStringLiteral("me@example.org"));
    clickSend();
    // Checked without waiting: the click itself must switch the state and disable the button,
    // which leaves no moment in which a second click could send the report twice.
    EXPECT_EQ(header->sendState(), SupportSendState::inPhase(Phase::sending));
    EXPECT_EQ(form().sendButton()->text(), QStringLiteral("Sending…"));
    EXPECT_FALSE(form().sendButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return script.sends.size() == 1; }));

    script.sends[0]->succeed();
    ASSERT_TRUE(waitUntil([&] { return header->sendState().phase() == Phase::sent; }));
    EXPECT_EQ(form().sendButton()->text(), QStringLiteral("Sent. Thank you!"));
    EXPECT_EQ(form().sendButton()->accessibleName(), QStringLiteral("Sent. Thank you!"));
    // The description is cleared as soon as the report is sent, while the form is still open to
    // say thanks.
    EXPECT_TRUE(header->descriptionText().isEmpty());
    EXPECT_TRUE(header->isShowingSupport());

    // Stops 1 ms short and lets pending events run, so a form that closes too early is caught. The
    // next millisecond then completes the delay.
    clock->advance(SidebarHeaderView::sentDisplayTime - 1ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(header->isShowingSupport());
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return !header->isShowingSupport(); }));
    EXPECT_EQ(header->sendState(), SupportSendState());
    EXPECT_FALSE(form().isVisible());

    openForm();
    EXPECT_EQ(form().sendButton()->text(), QStringLiteral("Send"));
    // The description is gone after a successful send, but the address and the log setting carry
    // over to the next report.
    EXPECT_EQ(header->replyToText(), QStringLiteral("me@example.org"));
    EXPECT_FALSE(header->attachesLogs());
    EXPECT_TRUE(problemLines().isEmpty());
}

TEST_F(SidebarHeaderViewTest, FailedSendClosesTheFormAndOffersMailOrExport) {
    openForm();
    fill(QStringLiteral("  Search misses my receipts \n"), QStringLiteral(" me@example.org "));
    clickSend();
    ASSERT_TRUE(waitUntil([&] { return script.sends.size() == 1; }));
    script.sends[0]->fail(QStringLiteral("You've sent several reports today. Try again tomorrow."));
    ASSERT_TRUE(waitUntil([&] { return visibleFailureAlert() != nullptr; }));

    const QString message = QStringLiteral("You've sent several reports today. Try again tomorrow.\n\n") + kSendFailedWayOut;
    EXPECT_FALSE(header->isShowingSupport());
    ASSERT_TRUE(header->sendState().failure());
    // The state holds a phase and a failure side by side. The phase is idle again, so a new send
    // is possible, while the failure stays until the alert is answered.
    EXPECT_EQ(header->sendState().phase(), Phase::idle);
    EXPECT_EQ(header->sendState().failure()->message, message);
    QMessageBox& alert = *visibleFailureAlert();
    EXPECT_EQ(alert.text(), QStringLiteral("Couldn't Send Report"));
    EXPECT_EQ(informativeText(alert), message);
    EXPECT_EQ(alert.windowModality(), Qt::WindowModal);
    EXPECT_EQ(buttonTexts(alert), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Export Logs…"),
                                               QStringLiteral("Open in Mail")}));
    EXPECT_EQ(alert.escapeButton()->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(problemLines().contains(QStringLiteral("Support report failed: You've sent several reports today. Try again tomorrow.")));
    // The recorded line holds the error's description without the advice added for the user or any
    // of the words typed in the form.
    EXPECT_EQ(crashReports->messages(),
              QStringList{QStringLiteral("Support report failed: You've sent several reports today. Try again tomorrow.")});
    // The words stay in the editor.
    EXPECT_EQ(header->descriptionText(), QStringLiteral("  Search misses my receipts \n"));

    // Typed on meanwhile: the draft still holds the report as it was sent.
    form().descriptionEditor()->setPlainText(QStringLiteral("Something else"));
    clickAlertButton(alert, QStringLiteral("Open in Mail"));
    // The click clears the failure at once, before the draft operation has been seen to start, so
    // the alert is already gone while the mail opens.
    EXPECT_EQ(header->sendState(), SupportSendState());
    EXPECT_EQ(header->failureAlert(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return script.drafts.size() == 1; }));
    EXPECT_EQ(script.drafted[0].description, QStringLiteral("Search misses my receipts"));
    EXPECT_EQ(script.drafted[0].replyTo, QStringLiteral("me@example.org"));
    EXPECT_TRUE(script.drafted[0].attachLogs);
}

TEST_F(SidebarHeaderViewTest, DescriptionStaysUntilTheDraftOpened) {
    ASSERT_NO_FATAL_FAILURE(failSend(QStringLiteral("The support service couldn't accept the report right now.")));
    clickAlertButton(*visibleFailureAlert(), QStringLiteral("Open in Mail"));
    ASSERT_TRUE(waitUntil([&] { return script.drafts.size() == 1; }));
    // The draft is still pending here, and if it failed the words would be needed again. Only its
    // success may empty the editor.
    EXPECT_EQ(header->descriptionText(), QStringLiteral("Search misses my receipts"));
    script.drafts[0]->succeed();
    ASSERT_TRUE(waitUntil([&] { return header->descriptionText().isEmpty(); }));
    EXPECT_EQ(header->sendState(), SupportSendState());
    EXPECT_EQ(header->failureAlert(), nullptr);
}

TEST_F(SidebarHeaderViewTest, WordsTypedWhileTheDraftOpensStay) {
    ASSERT_NO_FATAL_FAILURE(failSend(QStringLiteral("The report couldn't be prepared.")));
    clickAlertButton(*visibleFailureAlert(), QStringLiteral("Open in Mail"));
    ASSERT_TRUE(waitUntil([&] { return script.drafts.size() == 1; }));
    form().descriptionEditor()->setPlainText(QStringLiteral("A second issue"));
    script.drafts[0]->succeed();
    // The text must not change, so there is no condition to wait for. Letting all pending work
    // finish first makes sure that the handling of the successful draft has run before the check.
    glimmerdeck::test::drainBackgroundWork();
    EXPECT_EQ(header->descriptionText(), QStringLiteral("A second issue"));
}

TEST_F(SidebarHeaderViewTest, FailedDraftKeepsTheTextAndOffersTheExport) {
    ASSERT_NO_FATAL_FAILURE(failSend(QStringLiteral("The report couldn't be prepared.")));
    clickAlertButton(*visibleFailureAlert(), QStringLiteral("Open in Mail"));
    ASSERT_TRUE(waitUntil([&] { return script.drafts.size() == 1; }));
    script.drafts[0]->fail(QStringLiteral("No application could open the support email."));
    ASSERT_TRUE(waitUntil([&] { return visibleFailureAlert() != nullptr; }));

    const QString message = QStringLiteral("No application could open the support email.\n\n") + kDraftFailedWayOut;
    // The failure carries no report this time, and without one the alert has no draft to offer.
    // That is why its buttons below lack Open in Mail.
    EXPECT_EQ(header->sendState(), SupportSendState::failed(std::nullopt, message, Phase::idle));
    QMessageBox& alert = *visibleFailureAlert();
    EXPECT_EQ(alert.text(), QStringLiteral("Couldn't Open Support Email"));
    EXPECT_EQ(informativeText(alert), message);
    EXPECT_EQ(buttonTexts(alert), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Export Logs…")}));
    EXPECT_TRUE(problemLines().contains(QStringLiteral("Support email draft failed: No application could open the support email.")));
    // One message comes from the failed send in failSend() and one from the failed draft.
    EXPECT_EQ(crashReports->messages().size(), 2);
    EXPECT_EQ(header->descriptionText(), QStringLiteral("Search misses my receipts"));

    clickAlertButton(alert, QStringLiteral("Export Logs…"));
    EXPECT_EQ(header->sendState(), SupportSendState());
    ASSERT_TRUE(waitUntil([&] { return script.exports.size() == 1; }));
    script.exports[0]->succeed();
    ASSERT_TRUE(waitUntil([&] { return script.revealed.size() == 1; }));
    EXPECT_EQ(script.revealed[0], QStringLiteral("/downloads/Glimmerdeck-Diagnostics-1.zip"));
    EXPECT_EQ(header->exportFailureAlert(), nullptr);
}

TEST_F(SidebarHeaderViewTest, FailedExportIsShownAndLeavesTheStateAlone) {
    ASSERT_NO_FATAL_FAILURE(failSend(QStringLiteral("The report couldn't be prepared.")));
    clickAlertButton(*visibleFailureAlert(), QStringLiteral("Export Logs…"));
    ASSERT_TRUE(waitUntil([&] { return script.exports.size() == 1; }));
    EXPECT_TRUE(script.drafts.empty());
    script.exports[0]->fail(QStringLiteral("No errors were recorded in the last 7 days."));
    // The export has an alert of its own, apart from the one for sends and drafts. The pointer is
    // tested first because it is null until that alert exists.
    ASSERT_TRUE(waitUntil([&] { return header->exportFailureAlert() && header->exportFailureAlert()->isVisible(); }));

    QMessageBox& alert = *header->exportFailureAlert();
    EXPECT_EQ(alert.text(), QStringLiteral("Couldn't Export Logs"));
    // Only the start is fixed: the description and a blank line. Whatever advice follows can
    // change without breaking this test.
    EXPECT_TRUE(informativeText(alert).startsWith(QStringLiteral("No errors were recorded in the last 7 days.\n\n")));
    EXPECT_EQ(alert.windowModality(), Qt::WindowModal);
    EXPECT_TRUE(problemLines().contains(QStringLiteral("Manual log export failed: No errors were recorded in the last 7 days.")));
    // Choosing the export cleared the send failure, and the failed export must not put a new one
    // into the state.
    EXPECT_EQ(header->sendState(), SupportSendState());
    EXPECT_TRUE(script.revealed.isEmpty());
    alert.button(QMessageBox::Ok)->click();
    // The alert may be released only after the click has been handled, so the test waits for the
    // pointer to become null.
    EXPECT_TRUE(waitUntil([&] { return header->exportFailureAlert() == nullptr; }));
}

TEST_F(SidebarHeaderViewTest, CancelDismissesTheFailureOnly) {
    ASSERT_NO_FATAL_FAILURE(failSend(QStringLiteral("The report couldn't be prepared.")));
    clickAlertButton(*visibleFailureAlert(), QStringLiteral("Cancel"));
    EXPECT_EQ(header->sendState(), SupportSendState());
    EXPECT_EQ(header->failureAlert(), nullptr);
    // Gives a draft or an export started by mistake the time to be recorded, as otherwise the
    // empty lists would prove nothing.
    glimmerdeck::test::drainBackgroundWork();
    EXPECT_TRUE(script.drafts.empty());
    EXPECT_TRUE(script.exports.empty());
    // A later send starts from the words left in the editor.
    openForm();
    EXPECT_TRUE(form().sendButton()->isEnabled());
    clickSend();
    ASSERT_TRUE(waitUntil([&] { return script.sends.size() == 2; }));
    EXPECT_EQ(script.sent[1].description, QStringLiteral("Search misses my receipts"));
}

TEST_F(SidebarHeaderViewTest, ClosingTheFormDoesNotStopTheSend) {
    sendFromForm(QStringLiteral("Crash on launch"), [&] { return script.sends.size() == 1; });
    QTest::keyClick(form().descriptionEditor(), Qt::Key_Escape);
    EXPECT_FALSE(header->isShowingSupport());
    EXPECT_EQ(header->sendState().phase(), Phase::sending);

    script.sends[0]->succeed();
    ASSERT_TRUE(waitUntil([&] { return header->sendState().phase() == Phase::sent; }));
    EXPECT_TRUE(header->descriptionText().isEmpty());
    clock->advance(SidebarHeaderView::sentDisplayTime);
    ASSERT_TRUE(waitUntil([&] { return header->sendState().phase() == Phase::idle; }));
    // The end of the thank-you finds the form already closed and must leave it so, not toggle it
    // open.
    EXPECT_FALSE(header->isShowingSupport());
}

// Two operations overlap here: the draft of the first report fails while a second send is running.
// The failure must be added to the state without touching the send's phase, and the send must move
// on without removing the failure.
TEST_F(SidebarHeaderViewTest, DraftFailingDuringANewSendKeepsBothApart) {
    ASSERT_NO_FATAL_FAILURE(failSend(QStringLiteral("The report couldn't be prepared.")));
    clickAlertButton(*visibleFailureAlert(), QStringLiteral("Open in Mail"));
    ASSERT_TRUE(waitUntil([&] { return script.drafts.size() == 1; }));
    // The words stayed, so the user sends them again from the form while the draft is still opening.
    openForm();
    clickSend();
    ASSERT_TRUE(waitUntil([&] { return script.sends.size() == 2; }));

    script.drafts[0]->fail(QStringLiteral("Failed to prepare the support email."));
    ASSERT_TRUE(waitUntil([&] { return visibleFailureAlert() != nullptr; }));
    const QString message = QStringLiteral("Failed to prepare the support email.\n\n") + kDraftFailedWayOut;
    // The arguments are the report, the message and the phase. The report is empty as for any
    // failed draft, and the phase shows that the second send is still under way.
    EXPECT_EQ(header->sendState(), SupportSendState::failed(std::nullopt, message, Phase::sending));
    EXPECT_EQ(form().sendButton()->text(), QStringLiteral("Sending…"));

    script.sends[1]->succeed();
    ASSERT_TRUE(waitUntil([&] { return header->sendState().phase() == Phase::sent; }));
    EXPECT_EQ(header->sendState(), SupportSendState::failed(std::nullopt, message, Phase::sent));
    clock->advance(SidebarHeaderView::sentDisplayTime);
    ASSERT_TRUE(waitUntil([&] { return header->sendState().phase() == Phase::idle; }));
    // The phase went from sending through sent to idle, yet the failure is still there: it ends
    // with an answer to the alert, not with a successful send.
    EXPECT_TRUE(header->sendState().isFailed());
    EXPECT_NE(visibleFailureAlert(), nullptr);

    clickAlertButton(*visibleFailureAlert(), QStringLiteral("Cancel"));
    EXPECT_EQ(header->sendState(), SupportSendState());
}

TEST_F(SidebarHeaderViewTest, SendFailureReplacesAPendingDraftFailureWhole) {
    ASSERT_NO_FATAL_FAILURE(failSend(QStringLiteral("The report couldn't be prepared.")));
    clickAlertButton(*visibleFailureAlert(), QStringLiteral("Open in Mail"));
    ASSERT_TRUE(waitUntil([&] { return script.drafts.size() == 1; }));
    openForm();
    fill(QStringLiteral("Second try"));
    clickSend();
    ASSERT_TRUE(waitUntil([&] { return script.sends.size() == 2; }));
    script.drafts[0]->fail(QStringLiteral("Failed to prepare the support email."));
    ASSERT_TRUE(waitUntil([&] { return visibleFailureAlert() != nullptr; }));
    // Kept to show below that the open alert is changed in place rather than replaced by a second
    // one.
    QMessageBox* alert = visibleFailureAlert();

    script.sends[1]->fail(QStringLiteral("Glimmerdeck couldn't reach the support service. Check your internet connection."));
    // An alert is already on screen, so waiting for one would succeed at once. The report is the
    // sign to wait for: a failed send stores it, while a failed draft leaves it empty.
    ASSERT_TRUE(waitUntil([&] { return header->sendState().failure() && header->sendState().failure()->report; }));
    // The same alert, now about the send, with the draft offered again.
    EXPECT_EQ(visibleFailureAlert(), alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Couldn't Send Report"));
    EXPECT_EQ(buttonTexts(*alert), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Export Logs…"),
                                                QStringLiteral("Open in Mail")}));
    // The offered draft must hold the report that has just failed, not the one from the first
    // attempt.
    EXPECT_EQ(header->sendState().failure()->report->description, QStringLiteral("Second try"));
    EXPECT_EQ(header->sendState().phase(), Phase::idle);
}

TEST_F(SidebarHeaderViewTest, TasksOutliveTheHeader) {
    sendFromForm(QStringLiteral("Crash on launch"), [&] { return script.sends.size() == 1; });
    // The send is still suspended at its gate, so what follows its failure has to work without the
    // header. The failure must still be recorded even though there is no alert left to show it.
    header.reset();
    script.sends[0]->fail(QStringLiteral("The report couldn't be prepared."));
    ASSERT_TRUE(waitUntil([&] { return !crashReports->messages().isEmpty(); }));
    EXPECT_EQ(crashReports->messages(), QStringList{QStringLiteral("Support report failed: The report couldn't be prepared.")});

    // A header gone during its thank-you ends the wait.
    makeHeader(script.actions());
    sendFromForm(QStringLiteral("Crash on launch"), [&] { return script.sends.size() == 2; });
    script.sends[1]->succeed();
    ASSERT_TRUE(waitUntil([&] { return header->sendState().phase() == Phase::sent; }));
    // The one sleeper is the wait that would close the form after the thank-you.
    EXPECT_EQ(clock->sleeperCount(), 1u);
    header.reset();
    // The clock is not advanced, so the sleeper can only disappear because destroying the header
    // cancelled its wait.
    EXPECT_TRUE(waitUntil([&] { return clock->sleeperCount() == 0; }));
}

} // namespace
} // namespace glimmerdeck::ui::test
