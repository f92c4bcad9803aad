// A row of the tool list: a long argument summary ends in an ellipsis on one line while a long
// description wraps; the fonts and colours of its three texts; how assistive technology reads it.
#include "ui/assistants/ToolItemView.h"

#include "support/ui/DetailGrabPalettes.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/SymbolLabel.h"

#include <QFontDatabase>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

// Two rows hold the same texts, one 2000 pixels wide and one 320. The wide row supplies the
// one-line heights that the narrow row is measured against, so no font size is written into the
// test.
TEST(ToolItemViewTest, ALongParameterSummaryIsCutToOneLineAndALongDescriptionWraps) {
    const QString parameters = QStringLiteral("query, limit?, sourceKinds?, from?, to?, includeHidden?, sortBy?");
    const QString description = QStringLiteral(
        "Searches the screenshot library by text, meaning and date, and returns the best matches with their titles, "
        "capture dates and the passages of recognised text that matched.");
    ToolItemView wide(QStringLiteral("search_screenshots"), description, parameters);
    // heightForWidth is not positive for a widget whose height does not depend on its width; the
    // size hint then gives the height.
    wide.resize(2000, wide.heightForWidth(2000) > 0 ? wide.heightForWidth(2000) : wide.sizeHint().height());
    wide.show();
    const int wideHeight = wide.descriptionLabel()->height();

    ToolItemView narrow(QStringLiteral("search_screenshots"), description, parameters);
    narrow.resize(320, narrow.heightForWidth(320));
    narrow.show();
    EXPECT_TRUE(narrow.parametersLabel()->shownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(narrow.parametersLabel()->height(), wide.parametersLabel()->height());
    // The name keeps its full hinted width in the narrow row, so it is the summary that gives way.
    EXPECT_EQ(narrow.nameLabel()->width(), narrow.nameLabel()->sizeHint().width());
    EXPECT_TRUE(narrow.descriptionLabel()->wordWrap());
    // More than twice the wide row's height means that the text runs past two lines.
    EXPECT_GT(narrow.descriptionLabel()->heightForWidth(narrow.descriptionLabel()->width()), 2 * wideHeight);
}

TEST(ToolItemViewTest, ItsTextsTakeTheirFontsAndColoursAndItIsReadAsOneElement) {
    QTemporaryDir grabs;
    ASSERT_TRUE(grabs.isValid());
    for (const bool dark : {false, true}) {
        ToolItemView row(QStringLiteral("fetch_screenshot"), QStringLiteral("Returns one screenshot's image and text."),
                         QStringLiteral("id, maxSize?"));
        const QPalette palette = detailGrabs::palette(dark);
        // The palette is set after construction, so the row has to recolour labels that already
        // exist.
        row.setPalette(palette);
        EXPECT_EQ(row.nameLabel()->palette().color(QPalette::WindowText), labelColors::primary(palette));
        EXPECT_EQ(row.descriptionLabel()->palette().color(QPalette::WindowText), labelColors::secondary(palette));
        EXPECT_EQ(row.parametersLabel()->tone(), SymbolLabel::Tone::tertiary);
        EXPECT_EQ(row.nameLabel()->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        // A lower bound rather than an exact weight, so a bolder face also passes.
        EXPECT_GE(row.nameLabel()->font().weight(), QFont::DemiBold);
        EXPECT_EQ(row.parametersLabel()->accessibleName(), QStringLiteral("Parameters: id, maxSize?"));
        // One string in a fixed order: name, summary with its "Parameters:" prefix, then
        // description.
        EXPECT_EQ(row.accessibleName(),
                  QStringLiteral("fetch_screenshot, Parameters: id, maxSize?, Returns one screenshot's image and text."));
        // The height is asked for at 420 pixels, so a wrapped description is not cut in the grab.
        row.resize(420, row.heightForWidth(420));
        detailGrabs::save(row.grab().toImage(), grabs.path(),
                          QStringLiteral("tool-item-%1.png").arg(detailGrabs::paletteName(dark)));
    }
}

} // namespace
} // namespace glimmerdeck::ui
