// The painted symbols: every name finds its symbol and no other name does, each draws inside its
// square in the colour it is given, the filled ones leave their mark clear, and a sheet of all of
// them is grabbed to look at.
#include "ui/widgets/SystemSymbol.h"

#include "support/ui/DetailGrabPalettes.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

const char* const systemSymbolTestNames[] = {
    "arrow.clockwise", "arrow.counterclockwise", "arrow.down.circle", "arrow.triangle.2.circlepath", "arrow.up.right", "bell.badge", "calendar", "checkmark",
    "checkmark.circle.fill", "chevron.left.forwardslash.chevron.right", "circle.dashed", "circle.dotted", "desktopcomputer", "doc.on.doc", "document.on.clipboard",
    "ellipsis.circle", "envelope", "exclamationmark.circle.fill", "exclamationmark.triangle.fill", "eye", "eye.slash", "folder",
    "folder.badge.plus", "gearshape", "globe", "info.circle",
    "lock", "magnifyingglass", "minus.circle", "paperplane.fill", "pencil", "photo.on.rectangle.angled", "photo.stack",
    "plus.circle", "questionmark.circle", "slash.circle", "sparkle.magnifyingglass", "square.and.arrow.down",
    "square.and.arrow.up", "stop.fill", "text.viewfinder", "trash", "waveform.path.ecg", "wifi.slash", "xmark",
    "xmark.circle.fill"};

QImage systemSymbolTestImage(SystemSymbol symbol, int side) {
    QImage image(side + 8, side + 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintSystemSymbol(painter, QRectF(4, 4, side, side), symbol, QColor(200, 30, 30));
    return image;
}

TEST(SystemSymbolTest, EveryNameDrawsItsOwnSymbolInsideItsSquareInTheGivenColour) {
    QTemporaryDir grabs;
    ASSERT_TRUE(grabs.isValid());
    QImage sheet(40 * 12, 40 * 4, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter sheetPainter(&sheet);
    std::vector<SystemSymbol> seen;
    int index = 0;
    for (const char* name : systemSymbolTestNames) {
        SCOPED_TRACE(name);
        const auto symbol = systemSymbolNamed(QString::fromLatin1(name));
        ASSERT_TRUE(symbol.has_value());
        EXPECT_EQ(std::count(seen.begin(), seen.end(), *symbol), 0);
        seen.push_back(*symbol);
        const QImage image = systemSymbolTestImage(*symbol, 32);
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 0) continue;
                // Nothing beyond the square but antialiasing of a stroke on its edge.
                EXPECT_TRUE(x >= 3 && y >= 3 && x <= 36 && y <= 36) << x << "," << y;
                if (pixel.alpha() == 255) {
                    ++ink;
                    EXPECT_EQ(pixel.rgb(), QColor(200, 30, 30).rgb());
                }
            }
        EXPECT_GT(ink, 20);
        paintSystemSymbol(sheetPainter, QRectF(4 + 40 * (index % 12), 4 + 40 * (index / 12), 32, 32), *symbol, Qt::black);
        ++index;
    }
    sheetPainter.end();
    detailGrabs::save(sheet, grabs.path(), QStringLiteral("system-symbols.png"));
    EXPECT_EQ(systemSymbolNamed(QStringLiteral("checkmark.circle")), std::nullopt);
    EXPECT_EQ(systemSymbolNamed(QString()), std::nullopt);
}

TEST(SystemSymbolTest, FilledSymbolsLeaveTheirMarkClear) {
    const struct {
        SystemSymbol symbol;
        QPoint filled;
        QPoint mark;
    } cases[] = {
        // On a 32-point square at (4, 4): two grid units per pixel pair.
        {SystemSymbol::checkmarkCircleFill, QPoint(4 + 8, 4 + 26), QPoint(4 + 14, 4 + 21)},
        {SystemSymbol::exclamationmarkTriangleFill, QPoint(4 + 8, 4 + 26), QPoint(4 + 16, 4 + 15)},
        // No mark: filled to its rounded corners, clear outside them.
        {SystemSymbol::stopFill, QPoint(4 + 16, 4 + 16), QPoint(4 + 3, 4 + 3)},
    };
    for (const auto& c : cases) {
        const QImage image = systemSymbolTestImage(c.symbol, 32);
        EXPECT_EQ(image.pixelColor(c.filled).alpha(), 255);
        EXPECT_EQ(image.pixelColor(c.mark).alpha(), 0);
    }
}

} // namespace
} // namespace glimmerdeck::ui
