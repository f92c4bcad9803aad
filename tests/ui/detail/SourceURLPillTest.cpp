// The page-address pill: what it shows of an address, which addresses it opens (caught through the
// desktop's URL handlers), how assistive technology reads it, its hover on the virtual clock, and
// grabs in a light and a dark palette (also into $GLIMMERDECK_GRAB_DIR when set).
#include "ui/detail/SourceURLPill.h"

#include "core/VirtualClock.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"
#include "support/ui/DetailGrabPalettes.h"
#include "ui/widgets/ScreenshotPlaceholderPulse.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

using namespace std::chrono_literals;

// Collects what the desktop was asked to open for the schemes it is registered for.
class SourceURLPillCatcher final : public QObject {
    Q_OBJECT

public:
    // Holds schemes the pill must refuse as well as the two it opens, so a wrong open is recorded
    // here instead of reaching a real program. The constructor and destructor both walk this list,
    // which keeps them matched.
    static inline const QStringList schemes{QStringLiteral("http"),   QStringLiteral("https"), QStringLiteral("file"),
                                            QStringLiteral("ftp"),    QStringLiteral("mailto"), QStringLiteral("javascript"),
                                            QStringLiteral("glimmerdeck-test")};

    SourceURLPillCatcher() {
        // Qt calls the handler by its name, so `open` has to remain a slot with that name taking a
        // QUrl.
        for (const QString& scheme : schemes) QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~SourceURLPillCatcher() override {
        // Handlers are registered for the whole process, so they must not outlive this object.
        for (const QString& scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

class SourceURLPillTest : public glimmerdeck::test::TempRootTest {
protected:
    // Sends the enter or leave event straight to the pill. Delivery is synchronous, so the hover
    // state can be checked on the next line wherever the real pointer is.
    void hover(SourceURLPill& pill, bool inside) {
        if (inside) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(&pill, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(&pill, &leave);
        }
    }

    // Animation time moves only when a test advances this clock, which makes the opacities at a
    // given moment exact enough to compare.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
};

TEST_F(SourceURLPillTest, ShowsHostAndPathWithoutQueryFragmentOrTrailingSlashAndOpensOnlyWebAddresses) {
    const struct {
        const char* address;
        const char* shown;
        bool opens;
    } cases[] = {
        {"https://example.com", "example.com", true},
        {"https://example.com/", "example.com", true},
        {"https://example.com/docs/guide", "example.com/docs/guide", true},
        {"https://example.com/docs/guide/", "example.com/docs/guide", true},
        {"https://example.com//", "example.com/", true}, // only one trailing "/" goes
        {"https://example.com/search?q=pill&page=2#results", "example.com/search", true},
        {"https://example.com/?q=1", "example.com", true},
        {"http://example.com:8080/a%20b/c", "example.com/a b/c", true},
        {"HTTPS://News.Example.COM/Story", "news.example.com/Story", true},
        {"ftp://files.example.com/pub/", "files.example.com/pub", false},
        {"file:///home/me/page.html?x=1", "file:///home/me/page.html", false},
        {"javascript:alert(document.cookie)", "javascript:alert(document.cookie)", false},
        {"mailto:me@example.com?subject=hi", "mailto:me@example.com", false},
        {"glimmerdeck-test://example.com/run", "example.com/run", false},
    };
    SourceURLPillCatcher catcher;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const QUrl url(QString::fromUtf8(c.address));
        EXPECT_EQ(SourceURLPill::shownText(url), QString::fromUtf8(c.shown));
        EXPECT_EQ(SourceURLPill::isWebAddress(url), c.opens);

        SourceURLPill pill;
        pill.setURL(url);
        // At its preferred size the text needs no shortening, so the painted text can be compared
        // with the full shown text.
        pill.resize(pill.sizeHint());
        pill.show();
        // The catcher serves all cases, so addresses from the previous one have to go before the
        // click.
        catcher.urls.clear();
        QTest::mouseClick(&pill, Qt::LeftButton, Qt::NoModifier, pill.rect().center());
        // The link opens the whole address, query and fragment included.
        EXPECT_EQ(catcher.urls, c.opens ? QList<QUrl>{url} : QList<QUrl>{});
        EXPECT_EQ(pill.paintedText(), QString::fromUtf8(c.shown));
        // An address that does not open is also skipped by the Tab key, since there is nothing to
        // activate.
        EXPECT_EQ(pill.focusPolicy(), c.opens ? Qt::StrongFocus : Qt::NoFocus);
    }
}

TEST_F(SourceURLPillTest, TheAppsOpenerTakesTheAddressInsteadOfTheDesktop) {
    SourceURLPillCatcher catcher;
    QList<QUrl> opened;
    SourceURLPill pill;
    // Returning true reports the address as opened, and the desktop must then not be asked as
    // well.
    pill.setOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    const QUrl web(QStringLiteral("https://example.com/a?b=c"));
    pill.setURL(web);
    pill.click();
    // The web-address rule applies before the opener is asked, so a file address reaches neither
    // the opener nor the desktop.
    pill.setURL(QUrl(QStringLiteral("file:///etc/passwd")));
    pill.click();
    EXPECT_EQ(opened, QList<QUrl>{web});
    EXPECT_TRUE(catcher.urls.isEmpty());
}

TEST_F(SourceURLPillTest, AssistiveTechnologyReadsALinkWithoutTheSymbolsAndPressesIt) {
    SourceURLPillCatcher catcher;
    SourceURLPill pill;
    const QUrl url(QStringLiteral("https://example.com/docs/?tab=2"));
    pill.setURL(url);
    pill.show();
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(&pill);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->role(), QAccessible::Link);
    // The name is built from the shown text, so the query and the trailing slash are missing here
    // too, while pressing opens the full address.
    EXPECT_EQ(link->text(QAccessible::Name), QStringLiteral("Open source URL: example.com/docs"));
    // The badge and arrow must not appear as separate items to a screen reader.
    EXPECT_EQ(link->childCount(), 0);
    QAccessibleActionInterface* actions = link->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(catcher.urls, QList<QUrl>{url});

    // An address that is not opened is read as its text, with nothing to press.
    pill.setURL(QUrl(QStringLiteral("javascript:void(0)")));
    // The same interface object is asked again after the address changed, so role, name and
    // actions have to follow the current address and not the one it was fetched with.
    EXPECT_EQ(link->role(), QAccessible::StaticText);
    EXPECT_EQ(link->text(QAccessible::Name), QStringLiteral("javascript:void(0)"));
    EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Pressing is tried although it is no longer offered. The count stays at the one address
    // opened before.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(catcher.urls.size(), 1);
}

TEST_F(SourceURLPillTest, AVeryLongAddressStaysOnOneLineShortenedInTheMiddle) {
    SourceURLPill pill;
    // The path has 21 + 120 + 8 = 149 characters, and with the 16 of the host the shown text is
    // 165 long, far too wide for the 320 pixels given below.
    const QString path = QStringLiteral("/articles/2026/12/19/") + QString(120, u'x') + QStringLiteral("/the-end");
    pill.setURL(QUrl(QStringLiteral("https://long.example.com") + path));
    const int oneLine = pill.sizeHint().height();
    pill.resize(320, oneLine);
    const QString painted = pill.paintedText();
    EXPECT_TRUE(painted.startsWith(QStringLiteral("long.example"))) << painted.toStdString();
    EXPECT_TRUE(painted.endsWith(QStringLiteral("the-end"))) << painted.toStdString();
    EXPECT_TRUE(painted.contains(QChar(0x2026)));
    EXPECT_LT(painted.size(), SourceURLPill::shownText(pill.url()).size());
    // The minimum width must be well under the full text's width, or a layout could never narrow
    // the pill enough to shorten it.
    EXPECT_LE(pill.minimumSizeHint().width(), 320);
    EXPECT_EQ(pill.minimumSizeHint().height(), oneLine);
    // The short form is no taller than the whole.
    pill.setURL(QUrl(QStringLiteral("https://a.io")));
    EXPECT_EQ(pill.sizeHint().height(), oneLine);
}

TEST_F(SourceURLPillTest, HoverEasesTheFillUpAndDownAndReduceMotionMakesItImmediate) {
    // Declared before the pill, so it is destroyed after the pill that uses it.
    ScreenshotPlaceholderPulse pulse(clock);
    SourceURLPill pill;
    pill.setPulse(&pulse);
    pill.setURL(QUrl(QStringLiteral("https://example.com")));
    pill.show();
    EXPECT_DOUBLE_EQ(pill.fillOpacity(), 0.06);

    hover(pill, true);
    EXPECT_TRUE(pill.isHovered());
    EXPECT_TRUE(pill.hover().isAnimating());
    // No time has passed on the virtual clock, so the fill has not yet moved although the
    // animation is running.
    EXPECT_DOUBLE_EQ(pill.fillOpacity(), 0.06);
    clock->advance(75ms);
    // The fill runs from 0.06 to 0.1, so half way is 0.06 + 0.04 / 2 = 0.08.
    EXPECT_NEAR(pill.fillOpacity(), 0.08, 1e-3); // half way at half time, by the symmetric ease
    clock->advance(30ms);
    EXPECT_GT(pill.fillOpacity(), 0.08);
    EXPECT_LT(pill.fillOpacity(), 0.1);
    // Brings the total to 75 + 30 + 50 = 155 ms, just past the 150 ms the ease takes.
    clock->advance(50ms);
    // The clock alone does not end the animation at once, so the event loop gets a chance to
    // deliver the last frame.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return !pill.hover().isAnimating(); }));
    EXPECT_DOUBLE_EQ(pill.fillOpacity(), 0.1);
    EXPECT_EQ(pulse.subscriberCount(), 0); // no frames once it stands

    // Leaving halfway back starts from where it stands.
    hover(pill, false);
    clock->advance(75ms);
    EXPECT_NEAR(pill.fillOpacity(), 0.08, 1e-3);
    hover(pill, true);
    // Turning round in the middle must not jump to either end: the new ease starts at 0.08 and is
    // at 0.1 after another 150 ms.
    EXPECT_NEAR(pill.fillOpacity(), 0.08, 1e-3);
    clock->advance(150ms);
    EXPECT_DOUBLE_EQ(pill.fillOpacity(), 0.1);

    pulse.setReducesMotion(true);
    hover(pill, false);
    // With reduced motion there is no ease to wait for, so the end value must be there without
    // advancing the clock.
    EXPECT_FALSE(pill.hover().isAnimating());
    EXPECT_DOUBLE_EQ(pill.fillOpacity(), 0.06);
    hover(pill, true);
    EXPECT_DOUBLE_EQ(pill.fillOpacity(), 0.1);

    // An address shown as text does not react to the pointer.
    pill.setURL(QUrl(QStringLiteral("file:///tmp/page.html")));
    // The pill was hovered when the address changed, and becoming plain text has to drop that
    // state at once.
    EXPECT_DOUBLE_EQ(pill.fillOpacity(), 0.06);
    hover(pill, true);
    EXPECT_FALSE(pill.isHovered());
}

// The capsule, badge, text and arrow in the accent colour on both palettes; hovered is stronger.
TEST_F(SourceURLPillTest, GrabsShowTheCapsuleInTheAccentColourInALightAndADarkPalette) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        const QPalette palette = detailGrabs::palette(dark);
        QWidget window;
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(16, 16, 16, 16);
        auto* rest = new SourceURLPill(&window);
        rest->setURL(QUrl(QStringLiteral("https://developer.example.org/documentation/widgets/?lang=en")));
        auto* hovered = new SourceURLPill(&window);
        hovered->setURL(QUrl(QStringLiteral("https://example.com/")));
        auto* text = new SourceURLPill(&window);
        text->setURL(QUrl(QStringLiteral("file:///home/me/Downloads/page.html")));
        auto* shortened = new SourceURLPill(&window);
        shortened->setURL(QUrl(QStringLiteral("https://news.example.com/2026/12/19/a-very-long-story-about-capsules-and-links")));
        // Narrower than the address needs, which forces the shortened form that the last check
        // looks for.
        shortened->setMaximumWidth(240);
        for (auto* pill : {rest, hovered, text, shortened}) row->addWidget(pill);
        row->addStretch();
        window.resize(1200, 60);
        window.show();
        // The layout has to place the pills before the picture is taken, because the sample points
        // below come from their positions.
        window.layout()->activate();
        // These pills have no pulse and the picture follows at once, so the stronger fill must
        // show without any frames passing.
        hover(*hovered, true);
        const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        detailGrabs::save(image, root(), QStringLiteral("source-url-pill-%1.png").arg(detailGrabs::paletteName(dark)));

        const QColor window_ = palette.color(QPalette::Window);
        const QColor accent = palette.color(QPalette::Highlight);
        const auto fillAt = [&](const SourceURLPill* pill) {
            // Inside the capsule, past the badge, above the text's line.
            const QPoint at = pill->mapTo(&window, QPoint(pill->width() - 6, pill->height() / 2));
            return image.pixelColor(at);
        };
        const auto towardAccent = [&](QColor c) {
            // Adds up how far blue and red have moved from the window colour. A larger sum means
            // more accent in the fill, whether the window is light or dark.
            return double(std::abs(c.blueF() - window_.blueF()) + std::abs(c.redF() - window_.redF()));
        };
        const QColor restFill = fillAt(rest);
        const QColor hoverFill = fillAt(hovered);
        EXPECT_NE(restFill, window_);
        EXPECT_GT(towardAccent(hoverFill), towardAccent(restFill));
        // The text is the accent itself: some pixel of each text comes close to it.
        for (const SourceURLPill* pill : {rest, text, shortened}) {
            // Leaves out 34 pixels on the left and 26 on the right, so the badge and arrow, which
            // also carry the accent, cannot pass for text.
            const QRect area(pill->mapTo(&window, QPoint(34, 0)), QSize(pill->width() - 60, pill->height()));
            float best = 1;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Keeps the smallest summed difference over red, green and blue. Smoothed
                    // glyph edges blend with the fill, so the test asks for a pixel within 0.25 of
                    // the accent and not for an exact match.
                    best = std::min(best, std::abs(c.redF() - accent.redF()) + std::abs(c.greenF() - accent.greenF()) +
                                              std::abs(c.blueF() - accent.blueF()));
                }
            EXPECT_LT(best, 0.25) << pill->url().toString().toStdString();
        }
        EXPECT_TRUE(shortened->paintedText().contains(QChar(0x2026)));
    }
}

} // namespace
} // namespace glimmerdeck::ui

#include "SourceURLPillTest.moc"
