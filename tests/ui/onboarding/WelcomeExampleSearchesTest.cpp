// The welcome step's example searches: three rows in the fixed order, each query and kind shown as
// given, a divider before every row but the first, and rows that take no click.
#include "ui/onboarding/WelcomeExampleSearches.h"

#include "support/ui/DetailGrabPalettes.h"
#include "ui/onboarding/OnboardingList.h"
#include "ui/widgets/HairlineDivider.h"

#include <QLabel>
#include <QLayout>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

TEST(WelcomeExampleSearchesTest, ThreeRowsInTheirOrderWithADividerBeforeEachButTheFirst) {
    WelcomeExampleSearches examples;
    examples.resize(520, 200);
    examples.show();

    // The card's children in layout order: row, divider, row, divider, row.
    QLayout* layout = examples.list()->layout();
    ASSERT_EQ(layout->count(), 5);
    const std::pair<const char*, const char*> expected[] = {
        {"invoice 4471", "Exact words"},
        {"the wifi password from the hotel", "What you remember"},
        {"red chair", "How it looks"},
    };
    for (int index = 0; index < 5; ++index) {
        QWidget* item = layout->itemAt(index)->widget();
        ASSERT_NE(item, nullptr);
        if (index % 2 == 1) {
            EXPECT_NE(dynamic_cast<HairlineDivider*>(item), nullptr) << index;
            continue;
        }
        const auto& [query, kind] = expected[index / 2];
        EXPECT_EQ(item->findChild<QLabel*>(QStringLiteral("exampleQuery"))->text(), QString::fromUtf8(query));
        EXPECT_EQ(item->findChild<QLabel*>(QStringLiteral("exampleKind"))->text(), QString::fromUtf8(kind));
        EXPECT_EQ(item->accessibleName(), QString::fromUtf8(query) + QStringLiteral(", ") + QString::fromUtf8(kind));
        EXPECT_EQ(item->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_EQ(examples.list()->rowCount(), 3);

    // A click on a row changes nothing.
    QWidget* first = layout->itemAt(0)->widget();
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_EQ(examples.list()->rowCount(), 3);
    EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("exampleQuery"))->text(), QStringLiteral("invoice 4471"));

    QTemporaryDir grabs;
    for (const bool dark : {false, true}) {
        examples.setPalette(detailGrabs::palette(dark));
        const QImage image = examples.grab().toImage();
        detailGrabs::save(image, grabs.path(), QStringLiteral("welcome-examples-%1.png").arg(detailGrabs::paletteName(dark)));
        const QRect card = examples.list()->geometry();
        const double fill = detailGrabs::luminance(image.pixelColor(card.center().x(), card.top() + 4));
        EXPECT_EQ(fill < 0.3, dark) << fill;
    }
}

} // namespace
} // namespace glimmerdeck::ui
