#include "library/TestImages.h"
#include "platform/imageio/ImageSource.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <libheif/heif.h>

using namespace glimmerdeck::platform;
using glimmerdeck::test::TempRootTest;

using ImageSourceTest = TempRootTest;

TEST_F(ImageSourceTest, TypesPropertiesAndOrientation) {
    namespace t = glimmerdeck::test;
    t::writeImage(t::twoToneImage(30, 20), path(QStringLiteral("a.png")));
    t::writeImage(t::twoToneImage(30, 20), path(QStringLiteral("a.tiff")), "tiff");
    t::writeImage(t::twoToneImage(30, 20), path(QStringLiteral("a.bmp")), "bmp");
    t::writeImage(t::twoToneImage(30, 20), path(QStringLiteral("a.webp")), "webp");
    t::writeBytes(path(QStringLiteral("a.jpg")), t::jpegWithOrientation(t::twoToneImage(30, 20), 6));
    // The content decides, not the name.
    t::writeImage(t::twoToneImage(30, 20), path(QStringLiteral("misnamed.jpg")), "png");
    t::writeBytes(path(QStringLiteral("text.png")), "hello");

    struct Case {
        const char* file;
        std::optional<QString> type;
        int images;
        std::optional<int> orientation;
    };
    const std::vector<Case> cases = {
        {"a.png", QStringLiteral("public.png"), 1, std::nullopt},
        {"a.tiff", QStringLiteral("public.tiff"), 1, 1},
        {"a.bmp", QStringLiteral("com.microsoft.bmp"), 1, std::nullopt},
        {"a.webp", QStringLiteral("org.webmproject.webp"), 1, std::nullopt},
        {"a.jpg", QStringLiteral("public.jpeg"), 1, 6},
        {"misnamed.jpg", QStringLiteral("public.png"), 1, std::nullopt},
        {"text.png", std::nullopt, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto source = ImageSource::open(path(QString::fromLatin1(c.file)));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->typeIdentifier(), c.type);
        EXPECT_EQ(source->imageCount(), c.images);
        if (c.images) {
            ASSERT_TRUE(source->properties());
            EXPECT_EQ(source->properties()->pixelWidth, 30);
            EXPECT_EQ(source->properties()->pixelHeight, 20);
            EXPECT_EQ(source->properties()->orientation, c.orientation);
        }
    }
    EXPECT_FALSE(ImageSource::open(path(QStringLiteral("missing.png"))));
    EXPECT_FALSE(ImageSource::open(root())) << "a folder is no image source";
}

TEST_F(ImageSourceTest, ThumbnailsKeepTheStoredOrientationWhenAsked) {
    namespace t = glimmerdeck::test;
    t::writeBytes(path(QStringLiteral("a.jpg")), t::jpegWithOrientation(t::twoToneImage(40, 20), 6));
    const auto source = ImageSource::open(path(QStringLiteral("a.jpg")));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->createThumbnail(20, false).size(), QSize(20, 10));
    EXPECT_EQ(source->createThumbnail(20, true).size(), QSize(10, 20));
    EXPECT_TRUE(source->createThumbnail(0).isNull());
}
