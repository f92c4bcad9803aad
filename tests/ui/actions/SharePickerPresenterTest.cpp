// The share menu behind the share button: it opens on the next turn below its anchor and ends the
// request, gives up on requests it cannot show, keeps one menu at a time (a later request waits for
// the open one to close) and lets a picked entry share after the presenter has gone.
#include "ui/actions/SharePickerPresenter.h"

#include "support/EventLoopWait.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace glimmerdeck::ui::test {
namespace {

using glimmerdeck::test::waitUntil;

// Runs the event loop until everything posted before this call has run.
void sharePickerNextTurns() {
    // A posted call may post another one, so a single turn could end too early. Three rounds let
    // such short chains finish before a test claims that nothing happened.
    for (int turn = 0; turn < 3; ++turn) {
        bool reached = false;
        QMetaObject::invokeMethod(qApp, [&reached] { reached = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(waitUntil([&] { return reached; }));
    }
}

QStringList sharePickerEntries(const QMenu& menu) {
    QStringList titles;
    for (const QAction* action : menu.actions()) titles << action->text();
    return titles;
}

// Clicks the centre of the entry as a person would, so the menu has to be on screen. It returns
// right after the click, because the pick closes the menu and the loop should not go on over its
// actions.
void sharePickerPick(QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->text() == title) {
            QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
            return;
        }
    }
    FAIL() << "no entry " << title.toStdString();
}

// The paths are made up and no such files are created: these tests compare the URLs handed on, not
// file contents.
QList<QUrl> sharePickerFiles(std::initializer_list<const char*> names) {
    QList<QUrl> files;
    for (const char* name : names) files << QUrl::fromLocalFile(QStringLiteral("/shots/") + QLatin1String(name));
    return files;
}

// Public: the tables' steps reach into it.
class SharePickerPresenterTest : public ::testing::Test {
public:
    void SetUp() override {
        // The table tests call TearDown() and SetUp() themselves between cases, so what earlier
        // cases shared has to be cleared here.
        sharedFirst.clear();
        sharedSecond.clear();
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        // The window owns the button, so this plain pointer is valid only as long as the window
        // lives.
        button = new QToolButton(window.get());
        button->setGeometry(300, 20, 28, 28);
        window->show();
        // The anchor must really be visible before a request is made, since a request with a
        // hidden anchor is given up.
        ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }));
        makePresenter(targets());
    }
    void TearDown() override {
        presenter.reset();
        window.reset();
        // Closed menus are deleted later, by an event. Sending those events here completes the
        // deletions without waiting for an event loop, so nothing is carried over into the next
        // case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void makePresenter(QList<ShareTarget> offered) {
        presenter = std::make_unique<SharePickerPresenter>(button, std::move(offered));
        // The spies are made anew with every presenter, so their counts start at zero and belong
        // to that presenter alone.
        requested = std::make_unique<QSignalSpy>(presenter.get(), &SharePickerPresenter::requestedChanged);
        opened = std::make_unique<QSignalSpy>(presenter.get(), &SharePickerPresenter::menuOpened);
    }
    QList<ShareTarget> targets() {
        // The targets record instead of sharing. Every share appends its whole file list as one
        // entry, so the size of the outer list is the number of shares.
        return {ShareTarget{QStringLiteral("First"), {}, [this](const QList<QUrl>& files) { sharedFirst << files; }},
                ShareTarget{QStringLiteral("Second"), QStringLiteral("folder"),
                            [this](const QList<QUrl>& files) { sharedSecond << files; }}};
    }
    // The values requestedChanged reported, in order.
    QList<bool> requestPulses() const {
        QList<bool> values;
        for (const QList<QVariant>& signal : *requested) values << signal.at(0).toBool();
        return values;
    }
    // Counts the menus opened since the presenter was made, not those open now. The comparison is
    // exact, so a surplus menu makes the wait fail, as does a menu that has already closed.
    bool waitForMenus(qsizetype count) { return waitUntil([&] { return opened->size() == count && presenter->activeMenu(); }); }

    std::unique_ptr<QWidget> window;
    QToolButton* button = nullptr;
    std::unique_ptr<SharePickerPresenter> presenter;
    std::unique_ptr<QSignalSpy> requested;
    std::unique_ptr<QSignalSpy> opened;
    QList<QList<QUrl>> sharedFirst;
    QList<QList<QUrl>> sharedSecond;
};

TEST_F(SharePickerPresenterTest, OpensOnTheNextTurnBelowTheButtonAndEndsTheRequest) {
    presenter->request(sharePickerFiles({"a.png"}));
    EXPECT_EQ(presenter->activeMenu(), nullptr) << "never inside the call that asks";
    EXPECT_TRUE(presenter->isRequested());
    EXPECT_EQ(requestPulses(), QList<bool>{true});

    ASSERT_TRUE(waitForMenus(1));
    QMenu* menu = presenter->activeMenu();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(sharePickerEntries(*menu), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
    // Being a child of the window, the menu is destroyed together with it; a later test relies on
    // that.
    EXPECT_EQ(menu->parentWidget(), window.get());
    // The button sits at (300, 20) and is 28 high, so the menu's corner belongs at (300, 48)
    // within the window, converted to screen coordinates.
    EXPECT_EQ(menu->geometry().topLeft(), button->mapToGlobal(QPoint(0, button->height())));
    EXPECT_FALSE(presenter->isRequested());
    EXPECT_EQ(requestPulses(), (QList<bool>{true, false}));

    // A QPointer turns null when its object is destroyed, so it can be checked after the menu has
    // been deleted.
    const QPointer<QMenu> watched(menu);
    sharePickerPick(*menu, QStringLiteral("Second"));
    EXPECT_EQ(sharedSecond, QList<QList<QUrl>>{sharePickerFiles({"a.png"})});
    EXPECT_TRUE(sharedFirst.isEmpty());
    EXPECT_EQ(presenter->activeMenu(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull()) << "a closed menu goes";
}

TEST_F(SharePickerPresenterTest, GivesUpOnARequestItCannotShowAndEndsIt) {
    const auto nothing = [](SharePickerPresenterTest&) {};
    const struct {
        const char* name;
        QList<QUrl> files;
        bool withTargets;
        // Runs after the request but before the turn that would open the menu. This shows that the
        // anchor and window are judged at that turn and not when the request is made.
        std::function<void(SharePickerPresenterTest&)> beforeTheTurn;
    } cases[] = {
        {"no files", {}, true, nothing},
        {"no targets", sharePickerFiles({"a.png"}), false, nothing},
        {"anchor hidden", sharePickerFiles({"a.png"}), true, [](SharePickerPresenterTest& t) { t.button->hide(); }},
        {"window hidden", sharePickerFiles({"a.png"}), true, [](SharePickerPresenterTest& t) { t.window->hide(); }},
        {"anchor destroyed", sharePickerFiles({"a.png"}), true, [](SharePickerPresenterTest& t) { delete t.button; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp() once, so each case first takes that state down and
        // starts with a window and presenter of its own.
        TearDown();
        SetUp();
        if (!c.withTargets) makePresenter({});
        presenter->request(c.files);
        c.beforeTheTurn(*this);
        ASSERT_TRUE(waitUntil([&] { return !presenter->isRequested(); }));
        // The end of the request does not prove that no menu follows, so further turns are run
        // before looking for one.
        sharePickerNextTurns();
        EXPECT_EQ(opened->size(), 0);
        EXPECT_EQ(presenter->activeMenu(), nullptr);
        // Even a request that shows nothing is reported as begun and ended exactly once, so a
        // listener is not left with an open request.
        EXPECT_EQ(requestPulses(), (QList<bool>{true, false}));
        EXPECT_TRUE(window->findChildren<QMenu*>().isEmpty());
    }
}

TEST_F(SharePickerPresenterTest, ARequestWithdrawnBeforeItsTurnOpensNothing) {
    presenter->request(sharePickerFiles({"a.png"}));
    presenter->cancelRequest();
    EXPECT_FALSE(presenter->isRequested());
    // Gives the opening that was already scheduled its chance to run, so the zero below is a
    // result and not just an early look.
    sharePickerNextTurns();
    EXPECT_EQ(opened->size(), 0);
    EXPECT_EQ(requestPulses(), (QList<bool>{true, false}));

    presenter->request(sharePickerFiles({"b.png"}));
    ASSERT_TRUE(waitForMenus(1)) << "a later request is served again";
}

TEST_F(SharePickerPresenterTest, OnlyTheLaterOfTwoRequestsBeforeTheTurnOpens) {
    presenter->request(sharePickerFiles({"a.png"}));
    presenter->request(sharePickerFiles({"b.png", "c.png"}));
    ASSERT_TRUE(waitForMenus(1));
    sharePickerNextTurns();
    EXPECT_EQ(opened->size(), 1) << "exactly one menu";
    // The second request falls into the first one's pending time, so no further change is
    // reported: one start and one end for both.
    EXPECT_EQ(requestPulses(), (QList<bool>{true, false}));
    sharePickerPick(*presenter->activeMenu(), QStringLiteral("First"));
    // The later files replace the earlier ones; the two lists are not merged.
    EXPECT_EQ(sharedFirst, QList<QList<QUrl>>{sharePickerFiles({"b.png", "c.png"})});
}

TEST_F(SharePickerPresenterTest, ARequestWhileAMenuIsOpenWaitsAndOpensWhenItCloses) {
    const struct {
        const char* name;
        std::function<void(QMenu&)> close;
        // How often the first menu shared: once when an entry was picked, not at all when it was
        // dismissed. Either way of closing must let the waiting request through.
        int firstShares;
    } cases[] = {
        {"an entry picked", [](QMenu& menu) { sharePickerPick(menu, QStringLiteral("First")); }, 1},
        {"dismissed", [](QMenu& menu) { QTest::keyClick(&menu, Qt::Key_Escape); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        presenter->request(sharePickerFiles({"a.png"}));
        ASSERT_TRUE(waitForMenus(1));
        QMenu* first = presenter->activeMenu();

        presenter->request(sharePickerFiles({"b.png"}));
        sharePickerNextTurns();
        EXPECT_EQ(opened->size(), 1) << "no second menu while one is on screen";
        EXPECT_EQ(presenter->activeMenu(), first);
        EXPECT_TRUE(presenter->isRequested()) << "the waiting request stays asked for";

        c.close(*first);
        ASSERT_TRUE(waitForMenus(2));
        EXPECT_NE(presenter->activeMenu(), first);
        EXPECT_FALSE(presenter->isRequested());
        // Each request adds a pair, true when asked for and false when its menu opens. The second
        // true came while the first menu was still open.
        EXPECT_EQ(requestPulses(), (QList<bool>{true, false, true, false}));
        EXPECT_EQ(sharedFirst.size(), c.firstShares);
        sharePickerPick(*presenter->activeMenu(), QStringLiteral("First"));
        // After a pick in the first menu the list holds two shares, after a dismissal one, so the
        // last entry is the one to compare.
        EXPECT_EQ(sharedFirst.last(), sharePickerFiles({"b.png"}));
    }
}

TEST_F(SharePickerPresenterTest, AWaitingRequestWithdrawnStaysClosedAfterTheMenuCloses) {
    presenter->request(sharePickerFiles({"a.png"}));
    ASSERT_TRUE(waitForMenus(1));
    presenter->request(sharePickerFiles({"b.png"}));
    presenter->cancelRequest();
    EXPECT_EQ(presenter->activeMenu()->isVisible(), true) << "withdrawing leaves the open menu alone";

    QTest::keyClick(presenter->activeMenu(), Qt::Key_Escape);
    sharePickerNextTurns();
    EXPECT_EQ(opened->size(), 1);
    EXPECT_EQ(presenter->activeMenu(), nullptr);
    // The second pair comes from the waiting request and its withdrawal; closing the menu adds
    // nothing to it.
    EXPECT_EQ(requestPulses(), (QList<bool>{true, false, true, false}));
}

TEST_F(SharePickerPresenterTest, AMenuOutlivesItsPresenterAndStillShares) {
    presenter->request(sharePickerFiles({"a.png"}));
    ASSERT_TRUE(waitForMenus(1));
    const QPointer<QMenu> menu(presenter->activeMenu());
    presenter.reset();
    ASSERT_FALSE(menu.isNull());
    EXPECT_TRUE(menu->isVisible()) << "the presenter does not close it";
    // The pick works without the presenter, so the open menu must itself keep the files and the
    // target's function alive.
    sharePickerPick(*menu, QStringLiteral("Second"));
    EXPECT_EQ(sharedSecond, QList<QList<QUrl>>{sharePickerFiles({"a.png"})});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menu.isNull());
}

TEST_F(SharePickerPresenterTest, APresenterGoneBeforeItsTurnOpensNothing) {
    presenter->request(sharePickerFiles({"a.png"}));
    presenter.reset();
    sharePickerNextTurns();
    // Menus are created as children of the window, so searching it finds one even though the
    // presenter and its activeMenu() are gone.
    EXPECT_TRUE(window->findChildren<QMenu*>().isEmpty());
}

TEST_F(SharePickerPresenterTest, AMenuGoneWithItsWindowLetsTheWaitingRequestGiveUp) {
    presenter->request(sharePickerFiles({"a.png"}));
    ASSERT_TRUE(waitForMenus(1));
    presenter->request(sharePickerFiles({"b.png"}));
    window.reset(); // the anchor and the menu go with it
    EXPECT_EQ(presenter->activeMenu(), nullptr);
    // The menu was destroyed here rather than closed by a person, and the waiting request must
    // still get its turn. With the anchor gone it cannot be shown, so it ends instead of staying
    // pending.
    ASSERT_TRUE(waitUntil([&] { return !presenter->isRequested(); }));
    // The one menu counted is the first; the waiting request opened none.
    EXPECT_EQ(opened->size(), 1);
}

} // namespace
} // namespace glimmerdeck::ui::test
