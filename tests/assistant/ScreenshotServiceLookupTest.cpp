/*
 * Checks two lookups of the screenshot service: finding a screenshot by its id, which must match
 * exactly, and building the name shown for it. Both run tables of cases against a rig, the second
 * with its zone set to Berlin so that converted times differ from UTC.
 */
#include "assistant/ScreenshotError.h"
#include "core/AsyncKit.h"
#include "support/assistant/FakeScreenshotProviders.h"

#include <gtest/gtest.h>

namespace glimmerdeck::assistant {
namespace {

using test::fileShot;
using test::photoShot;
using test::utc;

TEST(ScreenshotServiceLookup, ResolvesOnlyTheExactId) {
    test::ServiceRig rig;
    const auto photo = photoShot(QStringLiteral("ABC"));
    const auto file = fileShot(QStringLiteral("/shots/a.png"));
    rig.library->assets = {file, photo};
    struct Case {
        QString id;
        std::optional<library::ScreenshotSource> found;
    };
    // After the two hits come near misses: another case in the scheme, a trailing space, an id
    // without its scheme and another case in a path. Each must give no result instead of a close
    // match.
    for (const Case& c : {Case{QStringLiteral("photos://ABC"), photo}, Case{QStringLiteral("/shots/a.png"), file},
                          Case{QStringLiteral("PHOTOS://ABC"), std::nullopt},
                          Case{QStringLiteral("photos://ABC "), std::nullopt}, Case{QStringLiteral("ABC"), std::nullopt},
                          Case{QStringLiteral("/shots/A.png"), std::nullopt}}) {
        EXPECT_EQ(blockingWait(rig.service->resolveSource(c.id)), c.found) << c.id.toStdString();
    }
}

TEST(ScreenshotServiceLookup, NamesScreenshotsAsAssistantsSeeThem) {
    // 14:07:09 in Berlin (summer time) is 12:07:09 UTC.
    test::ServiceRig rig(utc(2024, 6, 15), {QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin")});
    struct Case {
        library::ScreenshotSource source;
        QString name;
    };
    // Names use local time: on 5 March Berlin is one hour ahead, so 13:07:09 UTC becomes 14.07.09,
    // while on 1 July it is two hours ahead and 22:00 UTC falls on 2 July. A photo with no date
    // and no file name is named by its id, cut short when long.
    const Case cases[] = {
        {photoShot(QStringLiteral("X"), utc(2024, 3, 5, 13, 7, 9)), QStringLiteral("Photos screenshot 2024-03-05 14.07.09")},
        {photoShot(QStringLiteral("X"), utc(2024, 7, 1, 22, 0, 0)), QStringLiteral("Photos screenshot 2024-07-02 00.00.00")},
        {photoShot(QStringLiteral("1A2B3C4D-0000")), QStringLiteral("Photos screenshot 1A2B3C4D")},
        {photoShot(QStringLiteral("SHORT")), QStringLiteral("Photos screenshot SHORT")},
        // An item of a library kept as files goes by its file's own name, without the folders.
        {photoShot(QStringLiteral("X"), utc(2024, 3, 5, 13, 7, 9), QStringLiteral("Screenshot from 2024-03-05 14-07-09.png")),
         QStringLiteral("Screenshot from 2024-03-05 14-07-09.png")},
        {photoShot(QStringLiteral("X"), std::nullopt, QStringLiteral("2024/March/Zoom call.png")), QStringLiteral("Zoom call.png")},
        {fileShot(QStringLiteral("/home/u/Shots/Screen Shot 1.png"), utc(2024, 1, 1)), QStringLiteral("Screen Shot 1.png")},
    };
    for (const Case& c : cases) EXPECT_EQ(rig.service->displayName(c.source), c.name);
}

} // namespace
} // namespace glimmerdeck::assistant
