/*
 * Starts the test program again as a child on a virtual X display, once per scale, and judges the
 * lines it prints and the PNG files it leaves. A process per scale is needed because Qt takes
 * QT_SCALE_FACTOR from the environment when the application starts. The pixel comparison itself
 * happens in the child; here its counts, the image sizes and the order of the grabs are checked.
 */
#include "ui/gallery/GalleryGridGrabChildMode.h"

#include "support/TempRoot.h"
#include "support/XvfbDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace glimmerdeck::ui::test {
namespace {

using glimmerdeck::test::XvfbDisplay;

class GalleryGridScrollViewGrabTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        xvfb = XvfbDisplay::start();
        // A skip in SetUp keeps the test body from running, so the body can use the display
        // without a null check.
        if (!xvfb) GTEST_SKIP() << XvfbDisplay::skipReason().toStdString();
    }

    std::unique_ptr<XvfbDisplay> xvfb;
};

// The grid on a real X server at scale 1 and 2, over 500 pictures of mixed shapes: every grab is at the
// screen's pixel size and every cell wholly on screen shows its own picture at its centre.
TEST_F(GalleryGridScrollViewGrabTest, PaintsEachVisibleCellsPictureAtScaleOneAndTwo) {
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const QString folder = path(QStringLiteral("scale-%1").arg(scale));
        ASSERT_TRUE(QDir().mkpath(folder));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), xvfb->name());
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        child.setProcessEnvironment(environment);
        // The mode becomes argv[1] and the folder argv[2], which is where runGalleryGridGrab reads
        // it.
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(galleryGridGrabMode), folder});
        ASSERT_TRUE(child.waitForFinished(120000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();

        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        // Must match the printf format in grabTo. A line that stops matching vanishes from the
        // loop instead of failing there, and shows up in the comparison of names below.
        const QRegularExpression line(QStringLiteral(R"(grab (\S+) (\d+)x(\d+) ratio (\S+) cells (\d+) mismatches (\d+))"));
        QStringList names;
        for (auto match = line.globalMatch(output); match.hasNext();) {
            const auto grab = match.next();
            const QString name = grab.captured(1);
            SCOPED_TRACE(name.toStdString());
            names << name;
            EXPECT_EQ(grab.captured(2).toInt(), 1000 * scale);
            EXPECT_EQ(grab.captured(3).toInt(), 700 * scale);
            EXPECT_EQ(grab.captured(4).toDouble(), scale);
            // The short list fills less of the view, so fewer cells are demanded. The lower limit
            // matters because zero mismatches among zero cells would pass.
            EXPECT_GE(grab.captured(5).toInt(), name == QStringLiteral("dark-few") ? 3 : 4);
            EXPECT_EQ(grab.captured(6).toInt(), 0);
            const QImage png(folder + QStringLiteral("/") + name + QStringLiteral(".png"));
            EXPECT_EQ(png.size(), QSize(1000 * scale, 700 * scale));
        }
        // Compares the whole ordered list, so a missing, repeated or reordered grab fails, as does
        // output without any matching line.
        EXPECT_EQ(names, QStringList({QStringLiteral("top"), QStringLiteral("middle"), QStringLiteral("end"),
                                      QStringLiteral("dark-few")}))
            << output.toStdString();
    }
}

} // namespace
} // namespace glimmerdeck::ui::test
