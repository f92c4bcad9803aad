// The large painted button: its three looks and the disabled one in a light and a dark palette, as
// painted; that a disabled button (also through its parent) ignores clicks; its size from padding and
// label; and how assistive technology reads it.
#include "ui/widgets/ControlButton.h"

#include "support/ui/DetailGrabPalettes.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace glimmerdeck::ui {
namespace {

// `over` drawn on `under` with its own alpha.
QColor controlButtonTestBlend(QColor over, QColor under) {
    // The alpha of `over` is its weight: black at 0.10 over white gives 0.9 in each channel. The
    // alpha of `under` is not read, so it is taken as opaque, and the result is opaque like the
    // grabbed pixels it is compared with.
    const double a = over.alphaF();
    return QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)),
                            float(over.greenF() * a + under.greenF() * (1 - a)),
                            float(over.blueF() * a + under.blueF() * (1 - a)));
}

// The channel differences are summed, from 0 for equal colours to 765 for black against white;
// alpha is ignored. (200, 30, 30) and (190, 35, 30) are 15 apart. The tolerances in the tests are
// on this scale.
int controlButtonTestDistance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The painted pixel of the label area furthest from the fill: the text's own colour where a glyph
// covers a whole pixel.
QColor controlButtonTestInk(const QImage& image, QColor fill) {
    // Starting at the fill gives a distance of 0, so the first differing pixel replaces it. If
    // nothing is painted in the label area, the fill itself comes back and the text check fails
    // for a text colour far enough from it.
    QColor ink = fill;
    for (int y = ControlButton::verticalPadding; y < image.height() - ControlButton::verticalPadding; ++y)
        for (int x = ControlButton::horizontalPadding; x < image.width() - ControlButton::horizontalPadding; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (controlButtonTestDistance(pixel, fill) > controlButtonTestDistance(ink, fill)) ink = pixel;
        }
    return ink;
}

// One row of the look table. The expected colours are a function and not a value, so that the same
// row can be worked out for the light and for the dark palette; lambdas without captures convert
// to the plain function pointer.
struct ControlButtonLookCase {
    const char* label;
    ControlButton::ButtonStyle style;
    bool disabled;
    // Expected text, fill and outline before they are laid on the window.
    ControlButton::Colors (*expected)(const QPalette&);
};

const ControlButtonLookCase controlButtonLookCases[] = {
    {"primary", ControlButton::ButtonStyle::primary, false,
     [](const QPalette& p) {
         return ControlButton::Colors{Qt::white, labelColors::accent(p), labelColors::accent(p)};
     }},
    {"secondary", ControlButton::ButtonStyle::secondary, false,
     [](const QPalette& p) {
         return ControlButton::Colors{labelColors::primary(p), p.color(QPalette::Base), labelColors::separator(p)};
     }},
    {"destructive", ControlButton::ButtonStyle::destructive, false,
     [](const QPalette& p) {
         // Fill and outline start from the same colour and then get their own alpha, so the
         // outline has to be copied before the fill is made translucent. The text keeps the colour
         // as it is.
         QColor fill = labelColors::destructive(p);
         QColor outline = fill;
         fill.setAlphaF(0.10F);
         outline.setAlphaF(0.30F);
         return ControlButton::Colors{labelColors::destructive(p), fill, outline};
     }},
    {"primary-disabled", ControlButton::ButtonStyle::primary, true,
     [](const QPalette& p) {
         // The disabled look replaces the style's own: this row and the disabled destructive one
         // expect the same three colours.
         return ControlButton::Colors{labelColors::tertiary(p), p.color(QPalette::Window), labelColors::separator(p)};
     }},
    {"destructive-disabled", ControlButton::ButtonStyle::destructive, true,
     [](const QPalette& p) {
         return ControlButton::Colors{labelColors::tertiary(p), p.color(QPalette::Window), labelColors::separator(p)};
     }},
};

TEST(ControlButtonTest, EachStyleAndTheDisabledLookPaintTheirColoursInBothPalettes) {
    QTemporaryDir grabs;
    ASSERT_TRUE(grabs.isValid());
    for (const bool dark : {false, true}) {
        for (const auto& c : controlButtonLookCases) {
            SCOPED_TRACE(std::string(c.label) + (dark ? " dark" : " light"));
            const QPalette palette = detailGrabs::palette(dark);
            ControlButton button(QStringLiteral("Restart Server"), QStringLiteral("checkmark"), c.style);
            button.setPalette(palette);
            button.setEnabled(!c.disabled);
            // The button is in no layout, so it is given its preferred size by hand. The ink
            // search relies on this, as it skips exactly the padding that the size hint contains.
            button.resize(button.sizeHint());
            const ControlButton::Colors expected = c.expected(palette);
            EXPECT_EQ(button.currentColors(), expected);

            const QImage image = button.grab().toImage();
            detailGrabs::save(image, grabs.path(),
                              QStringLiteral("control-button-%1-%2.png")
                                  .arg(QString::fromUtf8(c.label), detailGrabs::paletteName(dark)));
            const QColor window = palette.color(QPalette::Window);
            // A translucent fill can only be compared after it is laid on the window colour; an
            // opaque one comes out of the blend unchanged.
            const QColor fill = controlButtonTestBlend(expected.fill, window);
            // Sampled near the left edge at mid height, past the outline and before the label. The
            // limit of 6 covers all three channels together, about two levels each.
            EXPECT_LE(controlButtonTestDistance(image.pixelColor(4, image.height() / 2), fill), 6);
            // The outline's pixel at the middle of the top edge: half of it covers the pixel row.
            const QColor outline = controlButtonTestBlend(expected.outline, fill);
            // The outline was blended over the fill and not over the bare window. The limit is
            // wider than the fill's because this pixel is a mix of colours.
            EXPECT_LE(controlButtonTestDistance(image.pixelColor(image.width() / 2, 0), outline), 24);
            EXPECT_LE(controlButtonTestDistance(controlButtonTestInk(image, fill), controlButtonTestBlend(expected.text, fill)),
                      30);
        }
    }
}

TEST(ControlButtonTest, AClickRunsTheActionOnlyWhileTheButtonAndItsParentAreEnabled) {
    QWidget parent;
    // Owned by its parent, which deletes it at the end of the test.
    auto* button =
        new ControlButton(QStringLiteral("Install"), QStringLiteral("checkmark"), ControlButton::ButtonStyle::primary, &parent);
    button->resize(button->sizeHint());
    parent.resize(300, 100);
    parent.show();
    // The count carries on through the whole test: 1 after the first click, still 1 after both
    // disabled clicks, and 2 after the key press.
    QSignalSpy clicks(button, &ControlButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);

    button->setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    // Both sides take their colours from the button's own palette, so this checks which look is
    // chosen and not the exact colours.
    EXPECT_EQ(button->currentColors(), ControlButton::colors(button->palette(), ControlButton::ButtonStyle::primary, true));

    // Disabled from above: the button ignores clicks and wears the disabled look too.
    button->setEnabled(true);
    // Qt passes the disabled state down to children and lifts it again with the parent, except for
    // a child that was disabled by itself. That is why the button had to be enabled first.
    parent.setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(button->currentColors(), ControlButton::colors(button->palette(), ControlButton::ButtonStyle::primary, true));

    parent.setEnabled(true);
    button->setFocus();
    // The button works from the keyboard too, and its enabled state has come back with the
    // parent's.
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 2);
}

TEST(ControlButtonTest, ItsSizeIsTheLabelWithPaddingAndAnUnknownSymbolLeavesTheTitleAlone) {
    ControlButton button(QStringLiteral("Stop"), QStringLiteral("checkmark"), ControlButton::ButtonStyle::secondary);
    // Measured with the same scaled font as the title, so the expected sizes follow whatever font
    // the platform supplies.
    const QFontMetrics metrics(scaledFont(button.font(), ControlButton::titlePoints, QFont::DemiBold));
    const int title = metrics.horizontalAdvance(QStringLiteral("Stop"));
    // The symbol takes a width equal to the font's ascent, followed by the spacing. With a padding
    // of 20, an ascent of 15, a spacing of 6 and a title 40 wide, the width would be 40 + 15 + 6 +
    // 40 = 101.
    EXPECT_EQ(button.sizeHint(), QSize(2 * ControlButton::horizontalPadding + metrics.ascent() + ControlButton::spacing + title,
                                       2 * ControlButton::verticalPadding + metrics.height()));
    // An unknown name takes away the spacing along with the symbol, so no gap is left before the
    // title.
    button.setSymbolName(QStringLiteral("no.such.symbol"));
    EXPECT_EQ(button.sizeHint().width(), 2 * ControlButton::horizontalPadding + title);
    button.setTitle(QStringLiteral("Stop Server"));
    EXPECT_EQ(button.sizeHint().width(),
              2 * ControlButton::horizontalPadding + metrics.horizontalAdvance(QStringLiteral("Stop Server")));
}

TEST(ControlButtonTest, AssistiveTechnologyReadsAPushButtonNamedByItsTitleUnlessNamedOtherwise) {
    ControlButton button(QStringLiteral("Reinstall"), QStringLiteral("checkmark"), ControlButton::ButtonStyle::secondary);
    // Qt keeps ownership of the interface, so it is not deleted here. The same one is asked again
    // after the name changes, which shows that the name is read at each query.
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->role(), QAccessible::Button);
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Reinstall"));
    button.setAccessibleName(QStringLiteral("Reinstall the server entry"));
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Reinstall the server entry"));
    EXPECT_EQ(button.focusPolicy(), Qt::StrongFocus);
}

} // namespace
} // namespace glimmerdeck::ui
