#include "naming/ScreenshotTitle.h"
#include "naming/TitleRig.h"
#include "platform/textrecognition/LiveTextRecognizer.h"
#include "support/TestImages.h"

#include <QFont>
#include <QFontDatabase>
#include <QPainter>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::naming;
using namespace glimmerdeck::naming::test;

namespace {

struct DrawnLine {
    QString text;
    int pixelSize;
    bool bold = false;
};

// A light page with the lines drawn from the top, each at its own size, in DejaVu Sans.
QImage page(const QList<DrawnLine>& lines, QSize size = {1600, 900}) {
    static const bool fontsLoaded = [] {
        for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
            QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/") + QLatin1String(file));
        return true;
    }();
    (void)fontsLoaded;
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 248));
    QPainter painter(&image);
    painter.setPen(QColor(30, 30, 30));
    int baseline = 40;
    for (const DrawnLine& line : lines) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(line.pixelSize);
        font.setBold(line.bold);
        painter.setFont(font);
        baseline += line.pixelSize * 2;
        painter.drawText(80, baseline, line.text);
    }
    return image;
}

QCoro::Task<std::optional<QString>> notePrompt(QString* seen, QString prompt) {
    *seen = prompt;
    co_return std::nullopt;
}

class RecognisedTitleTest : public TitleRigTest {
protected:
    QString titleOf(const QImage& image, ScreenshotTitleRequests requests = {}) {
        const QString file = path(QStringLiteral("Screenshot 2024-05-06 at 09.10.11.png"));
        glimmerdeck::test::writeImage(image, file);
        return blockingWait(generateScreenshotTitle(QUrl::fromLocalFile(file), std::move(requests),
                                                    services(LiveTextRecognizer::shared())));
    }
};

const QList<DrawnLine> kBudgetPage = {
    {QStringLiteral("Quarterly Budget Review"), 56, true},
    {QStringLiteral("Prepared by the finance team for the spring meeting"), 22},
    {QStringLiteral("Travel costs rose while office supplies fell"), 22},
};

TEST_F(RecognisedTitleTest, ALargeHeadingNamesTheScreenshot) {
    EXPECT_EQ(titleOf(page(kBudgetPage)), QStringLiteral("Quarterly Budget Review"));
}

TEST_F(RecognisedTitleTest, TheHeadingAndTheVisibleTextMakeThePrompt) {
    QString prompt;
    const ScreenshotTitleRequests requests{[&prompt](QString p) { return notePrompt(&prompt, std::move(p)); }, {}};
    EXPECT_EQ(titleOf(page(kBudgetPage), requests), QStringLiteral("Quarterly Budget Review"));
    EXPECT_EQ(prompt, QStringLiteral("Prominent heading: Quarterly Budget Review\nVisible text:\n"
                                     "Quarterly Budget Review\n"
                                     "Prepared by the finance team for the spring meeting\n"
                                     "Travel costs rose while office supplies fell"));
}

TEST_F(RecognisedTitleTest, WithoutAHeadingTheFirstLongLineGivesEightWords) {
    const QList<DrawnLine> lines = {
        {QStringLiteral("Notes"), 26},
        {QStringLiteral("Shipping address changed for the winter order today please check the details below"), 26},
    };
    EXPECT_EQ(titleOf(page(lines)), QStringLiteral("Shipping address changed for the winter order today"));
}

TEST_F(RecognisedTitleTest, TheStoredDescriptionNamesAPictureWithoutText) {
    const QString file = path(QStringLiteral("Screenshot 2024-05-06 at 09.10.11.png"));
    storeDescription(file, QStringLiteral("A sunset over a calm lake with two small boats near the shore"));
    EXPECT_EQ(titleOf(page({})), QStringLiteral("A sunset over a calm lake with two"));
}

TEST_F(RecognisedTitleTest, SmallInterfaceTextIsReadAtTheImagesOwnResolution) {
    // A wide screenshot with small interface text: shrunk to the 1200 px thumbnail its letters would be
    // about six pixels tall.
    const QList<DrawnLine> lines = {
        {QStringLiteral("Deployment Settings Overview"), 20, true},
        {QStringLiteral("Region"), 13},
        {QStringLiteral("Storage"), 13},
    };
    EXPECT_EQ(titleOf(page(lines, {2880, 1200})), QStringLiteral("Deployment Settings Overview"));
}

} // namespace
