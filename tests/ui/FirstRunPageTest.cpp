// The first-run page: its button (also Return, as a default button) asks to get started, every part
// has an accessible name, and its texts keep their contrast in a light and a dark palette. The page is
// grabbed in both; with GLIMMERDECK_GRAB_DIR set the PNGs land there too, to look at.
#include "ui/FirstRunPage.h"

#include "support/TempRoot.h"
#include "support/ui/DetailGrabPalettes.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace glimmerdeck::ui {
namespace {

class FirstRunPageTest : public glimmerdeck::test::TempRootTest {};

TEST_F(FirstRunPageTest, TheButtonAndReturnAskToGetStarted) {
    FirstRunPage page;
    page.resize(900, 600);
    page.show();
    QSignalSpy requests(&page, &FirstRunPage::getStartedRequested);
    QPushButton& button = page.getStartedButton();
    EXPECT_EQ(button.text(), QStringLiteral("Get Started"));
    EXPECT_TRUE(button.isDefault());

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(requests.count(), 1);
    QTest::keyClick(&button, Qt::Key_Return);
    EXPECT_EQ(requests.count(), 2);
}

TEST_F(FirstRunPageTest, SaysWhatItWatchesWithAnAccessibleNameOnEveryPart) {
    FirstRunPage page;
    QStringList texts;
    for (const QLabel* label : page.findChildren<QLabel*>()) {
        EXPECT_FALSE(label->accessibleName().isEmpty()) << label->text().toStdString();
        texts.append(label->text());
    }
    EXPECT_FALSE(page.getStartedButton().accessibleName().isEmpty());
    EXPECT_FALSE(page.accessibleName().isEmpty());
    const QString all = texts.join(QLatin1Char(' '));
    EXPECT_TRUE(all.contains(QStringLiteral("Glimmerdeck")));
    EXPECT_TRUE(all.contains(QStringLiteral("Pictures")));
    EXPECT_TRUE(all.contains(QStringLiteral("Screenshots")));
    EXPECT_TRUE(all.contains(QStringLiteral("Desktop")));
}

// The title is drawn in the window text on the window colour, the sentences in a weaker form of it:
// both far from the background in either palette.
TEST_F(FirstRunPageTest, KeepsItsTextLegibleInALightAndADarkPalette) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(detailGrabs::paletteName(dark).toStdString());
        FirstRunPage page;
        page.setPalette(detailGrabs::palette(dark));
        page.resize(900, 600);
        page.show();
        const QImage image = page.grab().toImage();
        detailGrabs::save(image, root(), QStringLiteral("first-run-%1.png").arg(detailGrabs::paletteName(dark)));

        const double background = detailGrabs::luminance(detailGrabs::palette(dark).color(QPalette::Window));
        EXPECT_NEAR(detailGrabs::luminance(image.pixelColor(4, 4)), background, 0.02) << "the page fills with the window colour";
        const auto strongestContrast = [&](const QWidget& widget) {
            const QImage part = image.copy(QRect(widget.mapTo(&page, QPoint(0, 0)), widget.size()));
            double strongest = 0;
            for (int y = 0; y < part.height(); ++y)
                for (int x = 0; x < part.width(); ++x)
                    strongest = std::max(strongest, std::abs(detailGrabs::luminance(part.pixelColor(x, y)) - background));
            return strongest;
        };
        const QList<QLabel*> labels = page.findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 3);
        for (const QLabel* label : labels)
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "wrapped, not cut: " << label->text().toStdString();
        EXPECT_GT(strongestContrast(*labels[0]), 0.6) << "the title";
        for (const QLabel* sentence : {labels[1], labels[2]}) EXPECT_GT(strongestContrast(*sentence), 0.35);
    }
}

} // namespace
} // namespace glimmerdeck::ui
