// The tools tab lists what the server's catalogue offers, in its order, one row each in one card.
#include "ui/assistants/MCPDebugToolsView.h"

#include "assistant/ScreenshotService.h"
#include "assistant/ScreenshotToolHandlers.h"
#include "ui/assistants/MCPDebugCard.h"
#include "ui/assistants/ToolItemView.h"
#include "ui/widgets/SymbolLabel.h"

#include "support/ui/DetailGrabPalettes.h"
#include "support/TempRoot.h"

#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace glimmerdeck::ui {
namespace {

// Checks the tools tab in three steps: the catalogue's definitions turned into display entries,
// those entries turned into rows and dividers, and the colours of the painted card. The catalogue
// comes from the real tool definitions, so a tool added there changes the counts expected here.
class MCPDebugToolsViewTest : public glimmerdeck::test::TempRootTest {
protected:
    static std::vector<assistant::MCPTool> catalogue() {
        // The service ends with this function, so tests may read the returned tools' names,
        // descriptions and arguments but must not call one.
        assistant::ScreenshotService service({});
        // The tools keep a reference to the service, but only a call would use it.
        return assistant::ScreenshotToolHandlers::makeToolDefinitions(service);
    }
};

TEST_F(MCPDebugToolsViewTest, TheCataloguesToolsComeInItsOrderWithTheirArgumentsSummed) {
    const std::vector<assistant::MCPTool> tools = catalogue();
    const std::vector<MCPDebugToolsView::Tool> listed = MCPDebugToolsView::catalogueTools(tools);
    // Fatal, because the loop below indexes both lists by the length of one.
    ASSERT_EQ(listed.size(), tools.size());
    // Tied to the 11 dividers expected in the row test: another tool raises both numbers.
    ASSERT_EQ(listed.size(), 12U);
    for (std::size_t i = 0; i < tools.size(); ++i) {
        EXPECT_EQ(listed[i].name.toStdString(), tools[i].name);
        EXPECT_EQ(listed[i].description.toStdString(), tools[i].description);
    }
    const auto named = [&](const char* name) {
        const auto found = std::find_if(listed.begin(), listed.end(),
                                        [&](const MCPDebugToolsView::Tool& tool) { return tool.name == QLatin1StringView(name); });
        // A missing tool gives a text that matches no expected summary, so the failure names the
        // problem and end() is never dereferenced.
        return found == listed.end() ? QStringLiteral("<missing>") : found->parameters;
    };
    EXPECT_EQ(named("screenshot_fetch"), QStringLiteral("assetId"));
    EXPECT_EQ(named("screenshot_open"), QStringLiteral("assetId"));
    // Arguments are joined by a comma and a space in one text, and a question mark follows some of
    // the names.
    EXPECT_EQ(named("screenshots_fetch_by_date"), QStringLiteral("dateQuery, limit?"));
    // Only parts of this longer summary are checked: query comes first and without a question
    // mark, while the order of the others stays open.
    EXPECT_TRUE(named("screenshots_search").startsWith(QStringLiteral("query, ")));
    EXPECT_TRUE(named("screenshots_search").contains(QStringLiteral("limit?")));
    EXPECT_TRUE(named("screenshots_search").contains(QStringLiteral("searchType?")));
    EXPECT_FALSE(named("screenshots_search").contains(QStringLiteral("query?")));
}

TEST_F(MCPDebugToolsViewTest, ShowsOneRowPerToolWithADividerBetweenNeighbours) {
    struct Case {
        std::vector<MCPDebugToolsView::Tool> tools;
        int dividers;
    };
    const MCPDebugToolsView::Tool fetch{"screenshot_fetch", "Return screenshot metadata.", "assetId"};
    const MCPDebugToolsView::Tool count{"screenshots_count", "Count the screenshots.", "breakdown?"};
    // Dividers stand between rows only: 12 tools give 11, two give 1, and one gives 0. An empty
    // list gives 0 as well, where a plain "count - 1" would give -1.
    for (const Case& c : {Case{MCPDebugToolsView::catalogueTools(catalogue()), 11}, Case{{fetch, count}, 1},
                          Case{{fetch}, 0}, Case{{}, 0}}) {
        SCOPED_TRACE(c.tools.size());
        MCPDebugToolsView view(c.tools);
        EXPECT_EQ(view.card().rowCount(), static_cast<int>(c.tools.size()));
        EXPECT_EQ(view.card().dividerCount(), c.dividers);
        const QList<ToolItemView*> rows = view.findChildren<ToolItemView*>();
        // Fatal, since rows and tools are paired by index below. That pairing also checks the
        // order of the rows.
        ASSERT_EQ(rows.size(), static_cast<qsizetype>(c.tools.size()));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]->nameLabel()->text(), c.tools[static_cast<std::size_t>(i)].name);
            EXPECT_EQ(rows[i]->descriptionLabel()->text(), c.tools[static_cast<std::size_t>(i)].description);
            EXPECT_EQ(rows[i]->parametersLabel()->text(), c.tools[static_cast<std::size_t>(i)].parameters);
        }
    }
}

TEST_F(MCPDebugToolsViewTest, GrabsInALightAndADarkPalette) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        MCPDebugToolsView view(MCPDebugToolsView::catalogueTools(catalogue()));
        view.setPalette(detailGrabs::palette(dark));
        view.resize(500, 900);
        view.show();
        // Applies the pending layout at once, so the card has its final place before the grab.
        view.layout()->activate();
        const QImage image = view.grab().toImage();
        detailGrabs::save(image, root(), QStringLiteral("tool-list-%1.png").arg(detailGrabs::paletteName(dark)));
        // The card stands on the tab's background, 20 points in.
        EXPECT_EQ(image.pixelColor(10, 40), view.palette().color(QPalette::Base));
        // Across the same line, x = 10 lies in the margin and x = 24 is 4 points inside the card,
        // so the pair pins down both the fills and the card's left edge.
        EXPECT_EQ(image.pixelColor(24, 40), view.palette().color(QPalette::Window));
    }
}

} // namespace
} // namespace glimmerdeck::ui
