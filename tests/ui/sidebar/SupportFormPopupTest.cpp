// The support form's look: the header with the form dropped down under its button, in each send
// phase and with the failure alert, grabbed in a light and a dark palette (also into
// $GLIMMERDECK_GRAB_DIR when set, to look at); the form takes the sidebar's palette although it is a
// window of its own, the Send button keeps white on the accent, and the Sending… spinner runs only
// while motion is allowed.
#include "support/ui/DetailGrabPalettes.h"
#include "ui/sidebar/SupportFormRig.h"

#include "support/TestGate.h"
#include "ui/widgets/ActivitySpinner.h"
#include "ui/widgets/ScreenshotPlaceholderPulse.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace glimmerdeck::ui::test {
namespace {

using glimmerdeck::test::TestGate;
using glimmerdeck::test::waitUntil;
using Phase = SupportSendState::Phase;

// Both sending actions run answer(), which waits at a gate, so a test can hold a send in its
// sending phase, look at it, and then let it end in success or failure by opening the gate. Each
// send needs a closed gate of its own.
class SupportFormPopupTest : public SupportFormRig {
protected:
    void SetUp() override {
        SupportFormRig::SetUp();
        makeHeader(SidebarSupportActions{
            .sendReport = [this](SupportReport) { return answer(); },
            .openDraft = [this](SupportReport) { return answer(); },
            .exportLogs = [] { return exportNothing(); },
            .revealExportedLogs = [](QString) {},
        });
    }
    // A test that stopped early may leave a send waiting at the gate. Opening it first lets that
    // coroutine finish while the rig drops the header and drains background work.
    void TearDown() override {
        gate().open();
        SupportFormRig::TearDown();
    }

    // The call is counted before the wait, so a test can watch calls to learn that a send has
    // arrived. Whether it fails is decided after the wait, by the value failing has once the gate
    // is open.
    QCoro::Task<> answer() {
        ++calls;
        auto passing = gate().pass();
        co_await std::move(passing);
        if (failing) throw GlimmerdeckError(QStringLiteral("You've sent several reports today. Try again tomorrow."));
    }
    static QCoro::Task<QString> exportNothing() { co_return QString(); }

    // The header with the form under it, as they stand on screen.
    QImage grabHeaderAndForm() {
        // The form is a separate window, so both rectangles are taken in global coordinates and
        // shifted to the corner of their union. With the header at (40, 40) and a form at (50,
        // 90), the form is painted at (10, 50).
        const QPoint origin = header->mapToGlobal(QPoint());
        QRect area(origin, header->size());
        if (form().isVisible()) area = area.united(form().geometry());
        QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, and the union can include areas that neither widget
        // covers.
        image.fill(header->palette().color(QPalette::Window));
        QPainter painter(&image);
        painter.drawPixmap(origin - area.topLeft(), header->grab());
        if (form().isVisible()) painter.drawPixmap(form().geometry().topLeft() - area.topLeft(), form().grab());
        return image;
    }

    TestGate& gate() { return *gates.back(); }
    // A fresh gate for the next call; the old ones stay for waiters still leaving them.
    void nextGate() { gates.push_back(std::make_unique<TestGate>()); }

    // A braced list would have to copy its elements, which unique_ptr forbids, so a lambda builds
    // the first vector. Holding pointers keeps each gate at its address when nextGate() makes the
    // vector grow.
    std::vector<std::unique_ptr<TestGate>> gates = [] {
        std::vector<std::unique_ptr<TestGate>> first;
        first.push_back(std::make_unique<TestGate>());
        return first;
    }();
    bool failing = false;
    int calls = 0;
};

// The first loop takes one successful send per palette through idle, sending, sent and back to
// idle. The second makes the sends fail and grabs the alert.
TEST_F(SupportFormPopupTest, GrabsInLightAndDark) {
    QPixmap icon(52, 52);
    icon.fill(Qt::transparent);
    {
        // The painter's scope closes before the pixmap is handed to QIcon, so painting has ended
        // by then.
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0x0a, 0x62, 0xd6));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(2, 2, 48, 48), 11, 11);
    }
    header->setAppIcon(QIcon(icon));
    header->move(40, 40);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        const QPalette palette = detailGrabs::palette(dark);
        const QString name = detailGrabs::paletteName(dark);
        header->setPalette(palette);
        openForm();
        // A window of its own, yet in the sidebar's colours.
        EXPECT_EQ(form().palette().color(QPalette::Window), palette.color(QPalette::Window));
        const QImage empty = grabHeaderAndForm();
        detailGrabs::save(empty, root(), QStringLiteral("support-form-empty-%1.png").arg(name));
        // This point is relative to the header's corner, while the image starts at the corner of
        // the union. The two agree as long as the form begins neither left of nor above the
        // header.
        const QPoint inside = form().geometry().topLeft() - header->mapToGlobal(QPoint()) + QPoint(4, 4);
        EXPECT_EQ(empty.pixelColor(inside), palette.color(QPalette::Window));

        fill(QStringLiteral("Search doesn't find the receipt I copied this morning."), QStringLiteral("me@example.org"));
        detailGrabs::save(grabHeaderAndForm(), root(), QStringLiteral("support-form-filled-%1.png").arg(name));
        // White on the accent, whichever the palette.
        const QImage button = form().sendButton()->grab().toImage();
        // Six pixels in at half height, the sample is meant to hit the button's plain fill, clear
        // of its caption.
        const QColor fill = button.pixelColor(6, button.height() / 2);
        EXPECT_EQ(fill, palette.color(QPalette::Highlight));
        // The scan along the middle row wants one pixel of pure white. Blended edge pixels of the
        // caption don't count.
        bool white = false;
        for (int x = 0; x < button.width() && !white; ++x) {
            white = button.pixelColor(x, button.height() / 2) == QColor(255, 255, 255);
        }
        EXPECT_TRUE(white);

        clickSend();
        ASSERT_EQ(header->sendState().phase(), Phase::sending);
        detailGrabs::save(grabHeaderAndForm(), root(), QStringLiteral("support-form-sending-%1.png").arg(name));
        // The count is read after the click, so this relies on answer() starting later, from the
        // event loop. Had it already run, the wait would look for a second call that never comes.
        const int before = calls;
        ASSERT_TRUE(waitUntil([&] { return calls == before + 1; }));
        gate().open();
        ASSERT_TRUE(waitUntil([&] { return header->sendState().phase() == Phase::sent; }));
        detailGrabs::save(grabHeaderAndForm(), root(), QStringLiteral("support-form-sent-%1.png").arg(name));
        // The sent phase is timed by the virtual clock, so the test moves it on by the display
        // time instead of really waiting.
        clock->advance(SidebarHeaderView::sentDisplayTime);
        ASSERT_TRUE(waitUntil([&] { return header->sendState().phase() == Phase::idle; }));
        // An opened gate would let the next send straight through, and its sending phase could
        // pass before it is grabbed.
        nextGate();
    }

    // From here on answer() throws once its gate opens, so each send ends in the alert.
    failing = true;
    for (const bool dark : {false, true}) {
        header->setPalette(detailGrabs::palette(dark));
        const int before = calls;
        sendFromForm(QStringLiteral("It broke"), [&] { return calls == before + 1; });
        gate().open();
        ASSERT_TRUE(waitUntil([&] { return visibleFailureAlert() != nullptr; }));
        QMessageBox& alert = *visibleFailureAlert();
        alert.setPalette(detailGrabs::palette(dark));
        alert.adjustSize();
        detailGrabs::save(alert.grab().toImage(), root(),
                          QStringLiteral("support-form-alert-%1.png").arg(detailGrabs::paletteName(dark)));
        // The alert has to go before the next pass, whose wait for a visible alert would otherwise
        // be met at once by this one.
        clickAlertButton(alert, QStringLiteral("Cancel"));
        nextGate();
    }
}

TEST_F(SupportFormPopupTest, SpinnerRunsOnlyWhileMotionIsAllowed) {
    for (const bool reducesMotion : {false, true}) {
        SCOPED_TRACE(reducesMotion);
        // The pulse lives for one pass only, which is why the header is given a null pulse before
        // the pass ends.
        ScreenshotPlaceholderPulse pulse(clock, reducesMotion);
        header->setPulse(&pulse);
        const auto* spinner = form().sendButton()->findChild<ActivitySpinner*>();
        ASSERT_NE(spinner, nullptr);
        const int before = calls;
        sendFromForm(QStringLiteral("It broke"), [&] { return calls == before + 1; });
        EXPECT_TRUE(spinner->isVisible());
        // With reduced motion the spinner still shows but stands still, so visibility and
        // animation are checked apart.
        EXPECT_EQ(spinner->isAnimating(), !reducesMotion);
        gate().open();
        ASSERT_TRUE(waitUntil([&] { return header->sendState().phase() == Phase::sent; }));
        EXPECT_FALSE(spinner->isVisible());
        EXPECT_FALSE(spinner->isAnimating());
        clock->advance(SidebarHeaderView::sentDisplayTime);
        ASSERT_TRUE(waitUntil([&] { return header->sendState().phase() == Phase::idle; }));
        header->setPulse(nullptr);
        nextGate();
    }
}

} // namespace
} // namespace glimmerdeck::ui::test
