/*
 * Opens images from files or from memory and checks the type, the properties and the thumbnails
 * that come out. Most inputs are two-tone pictures, red on the left and blue on the right, so that
 * a few pixels tell whether the picture is turned or damaged. Opening and decoding are tested
 * apart: a regular file without an image still opens but has no type and no images, while folders,
 * pipes and devices do not open at all. HEIC and AVIF files are encoded with libheif during the
 * test, which is skipped without an encoder.
 */
#include "platform/imagesource/ImageSource.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <libheif/heif.h>

#include <QBuffer>
#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace glimmerdeck::platform;
using glimmerdeck::test::TempRootTest;

using ImageSourceTest = TempRootTest;

TEST_F(ImageSourceTest, TypesPropertiesAndOrientation) {
    namespace t = glimmerdeck::test;
    t::writeImage(t::twoToneImage(30, 20), path(QStringLiteral("a.png")));
    t::writeImage(t::twoToneImage(30, 20), path(QStringLiteral("a.tiff")), "tiff");
    t::writeImage(t::twoToneImage(30, 20), path(QStringLiteral("a.bmp")), "bmp");
    t::writeImage(t::twoToneImage(30, 20), path(QStringLiteral("a.webp")), "webp");
    // Orientation 6 asks for a quarter turn when shown. The properties still have to give the
    // stored size, 30 by 20, and not the turned one.
    t::writeBytes(path(QStringLiteral("a.jpg")), t::jpegWithOrientation(t::twoToneImage(30, 20), 6));
    // The content decides, not the name.
    t::writeImage(t::twoToneImage(30, 20), path(QStringLiteral("misnamed.jpg")), "png");
    t::writeBytes(path(QStringLiteral("text.png")), "hello");

    // An empty type goes with zero images. An empty orientation means that none is reported, which
    // differs from the 1 expected for the TIFF.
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
        // Holds for text.png too: opening does not depend on finding an image in the content.
        ASSERT_TRUE(source);
        EXPECT_EQ(source->typeIdentifier(), c.type);
        EXPECT_EQ(source->imageCount(), c.images);
        // Without an image there are no properties to compare, so the text file stops at the type
        // and the count.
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
    // The limit applies to the longer side: 40 by 20 shrinks to 20 by 10 as stored. With the
    // orientation applied the same picture is 10 by 20.
    EXPECT_EQ(source->createThumbnail(20, false).size(), QSize(20, 10));
    EXPECT_EQ(source->createThumbnail(20, true).size(), QSize(10, 20));
    // A limit of 0 leaves no size to draw and gives a null image.
    EXPECT_TRUE(source->createThumbnail(0).isNull());
}

TEST_F(ImageSourceTest, AFastPngThumbnailIsItsWholeImageSmoothlyScaledAndTheSameAsALeanOne) {
    // The colours change from pixel to pixel, so skipped pixels, shifted rows or coarser scaling
    // would show up as differences. A two-tone image would hide most of that.
    QImage drawn(640, 400, QImage::Format_RGB32);
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) drawn.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, (x ^ y) % 256));
    }
    glimmerdeck::test::writeImage(drawn, path(QStringLiteral("pattern.png")));
    const auto source = ImageSource::open(path(QStringLiteral("pattern.png")));
    ASSERT_TRUE(source);
    const QImage fast = source->createThumbnail(448, true, ImageSource::ThumbnailDecode::fast);
    const QImage lean = source->createThumbnail(448, true, ImageSource::ThumbnailDecode::lean);
    // A limit of 448 on the 640-pixel side is a factor of 0.7, which turns the height of 400 into
    // 280.
    const QImage expected = drawn.scaled(QSize(448, 280), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ASSERT_EQ(fast.size(), expected.size());
    ASSERT_EQ(lean.size(), expected.size());
    // Gives the largest difference in a single colour channel, from 0 to 255, and ignores alpha.
    // Both images must have the same size, which is why the sizes are asserted before it is
    // called.
    const auto largestDifference = [](const QImage& a, const QImage& b) {
        int largest = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            }
        }
        return largest;
    };
    // The fast decode has to match Qt's smooth scaling of the whole image exactly, whereas the
    // lean one is allowed small rounding differences.
    EXPECT_EQ(largestDifference(fast, expected), 0);
    EXPECT_LE(largestDifference(fast, lean), 2) << "both smooth; they round apart on a pattern this fine";
    EXPECT_EQ(source->createThumbnail(1000, true, ImageSource::ThumbnailDecode::fast).size(), QSize(640, 400)) << "never enlarged";
}

TEST_F(ImageSourceTest, BytesInMemoryDecodeAsTheSameFileWould) {
    namespace t = glimmerdeck::test;
    const auto source = ImageSource::fromData(t::jpegWithOrientation(t::twoToneImage(40, 20), 6));
    EXPECT_EQ(source.typeIdentifier(), QStringLiteral("public.jpeg"));
    ASSERT_TRUE(source.properties());
    EXPECT_EQ(source.properties()->orientation, 6);
    const QImage upright = source.createThumbnail(20);
    // Calling createThumbnail() with just a limit applies the orientation, so the 40 by 20 picture
    // comes out upright. The size is asserted first because the pixels read next depend on it.
    ASSERT_EQ(upright.size(), QSize(10, 20));
    // A quarter turn clockwise puts the left (red) half on top.
    EXPECT_GT(QColor(upright.pixel(5, 2)).red(), 200);
    // Rows 2 and 17 lie far from the seam at row 10, where JPEG compression mixes the two colours.
    // The limit of 200 instead of 255 leaves room for its losses.
    EXPECT_GT(QColor(upright.pixel(5, 17)).blue(), 200);

    const auto garbage = ImageSource::fromData(QByteArray("not an image"));
    // fromData() returns a source and not an optional, so bytes that are no image show up as a
    // count of zero and a null thumbnail.
    EXPECT_EQ(garbage.imageCount(), 0);
    EXPECT_TRUE(garbage.createThumbnail(20).isNull());
    const QByteArray png = [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        t::twoToneImage(30, 20).save(&buffer, "PNG");
        return bytes;
    }();
    // Half the bytes must give no thumbnail at all, rather than a picture that is only partly
    // filled.
    EXPECT_TRUE(ImageSource::fromData(png.left(png.size() / 2)).createThumbnail(30).isNull()) << "a truncated image";
}

TEST_F(ImageSourceTest, OnlyRegularFilesOpenAndOpeningNeverWaits) {
    namespace t = glimmerdeck::test;
    // Named like an image, so that a refusal has to come from the kind of file and not from its
    // name.
    const QString fifo = path(QStringLiteral("shot.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("x.png"))));
    QStringList refused = {fifo, path(QStringLiteral("x.png"))};
    // Adds a character device, a third kind besides the pipe and the folder, where the system has
    // one.
    if (QFileInfo(QStringLiteral("/dev/null")).exists()) refused.append(QStringLiteral("/dev/null"));

    for (const QString& file : refused) {
        SCOPED_TRACE(file.toStdString());
        // No writer ever opens the FIFO: an open that waited for one would not return at all.
        std::optional<bool> opened;
        // Opening runs on its own thread so that a blocked open cannot hang the whole test run.
        // The result stays empty until the open has returned.
        std::unique_ptr<QThread> opener(QThread::create([&] { opened = ImageSource::open(file).has_value(); }));
        opener->start();
        if (!opener->wait(QDeadlineTimer(std::chrono::minutes(1)))) {
            // Let the stuck open through (a writer came and went: it reads an empty file), then fail.
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            // A non-blocking open for writing succeeds only while some reader has the pipe open,
            // and otherwise returns a negative value that must not be closed.
            if (writer >= 0) ::close(writer);
            // The thread uses file and opened by reference, so it has to end before FAIL() leaves
            // the function and destroys them.
            opener->wait();
            FAIL() << "opening waited for a writer";
        }
        // An empty optional does not equal false, so this passes only if the open really returned
        // and refused the file.
        EXPECT_EQ(opened, false);
    }

    // A regular file still decodes.
    t::writeImage(t::twoToneImage(30, 20), path(QStringLiteral("real.png")));
    const auto source = ImageSource::open(path(QStringLiteral("real.png")));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->createThumbnail(30).size(), QSize(30, 20));
}

namespace {

// Encodes a two-tone image with libheif (HEVC or AV1) into a file.
bool writeHeif(const QString& path, heif_compression_format format) {
    // Three bytes per pixel in the order red, green, blue match the interleaved RGB layout
    // requested from libheif below.
    const QImage source = glimmerdeck::test::twoToneImage(128, 64).convertToFormat(QImage::Format_RGB888);
    heif_context* context = heif_context_alloc();
    // Both pointers start as null so that the cleanup can tell what was created when the chain
    // below stops early.
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    // A libheif error code of 0 means success. The && chain stops at the first failure, so no step
    // runs on an object that was not created.
    bool ok = !heif_context_get_encoder_for_format(context, format, &encoder).code &&
              !heif_encoder_set_lossy_quality(encoder, 90).code &&
              !heif_image_create(source.width(), source.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code &&
              !heif_image_add_plane(image, heif_channel_interleaved, source.width(), source.height(), 8).code;
    if (ok) {
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        // Rows are copied one by one because the two images may pad them differently. Only the
        // pixels are copied, 128 * 3 = 384 bytes a row, and the plane advances by its own stride.
        for (int y = 0; y < source.height(); ++y) std::memcpy(plane + y * stride, source.constScanLine(y), size_t(source.width()) * 3);
        ok = !heif_context_encode_image(context, image, encoder, nullptr, nullptr).code &&
             !heif_context_write_to_file(context, QFile::encodeName(path).constData()).code;
    }
    // The cleanup runs on success and on failure alike, and frees the context last.
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(context);
    return ok;
}

} // namespace

TEST_F(ImageSourceTest, HeicAndAvifDecodeThroughLibheif) {
    struct Case {
        const char* file;
        heif_compression_format format;
        const char* type;
    };
    for (const Case& c : {Case{"a.heic", heif_compression_HEVC, "public.heic"}, Case{"a.avif", heif_compression_AV1, "public.avif"}}) {
        SCOPED_TRACE(c.file);
        if (!heif_have_encoder_for_format(c.format)) GTEST_SKIP() << "no encoder to make the file";
        const QString file = path(QString::fromLatin1(c.file));
        {
#if defined(__SANITIZE_ADDRESS__)
            // The HEVC encoder keeps one allocation for the life of the process.
            __lsan::ScopedDisabler encoderAllocations;
#endif
            // The inner block ends right after this, and with it the pause in leak detection, so
            // leaks from the decoding below are still reported.
            ASSERT_TRUE(writeHeif(file, c.format));
        }
        const auto source = ImageSource::open(file);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->typeIdentifier(), QString::fromLatin1(c.type));
        EXPECT_EQ(source->imageCount(), 1);
        ASSERT_TRUE(source->properties());
        EXPECT_EQ(source->properties()->pixelWidth, 128);
        EXPECT_EQ(source->properties()->pixelHeight, 64);
        const QImage thumbnail = source->createThumbnail(64);
        ASSERT_EQ(thumbnail.size(), QSize(64, 32));
        // In the 64 by 32 thumbnail both samples lie on the middle row, near the left and right
        // edges and far from the seam at column 32. The limit of 180 allows for lossy encoding.
        EXPECT_GT(qRed(thumbnail.pixel(4, 16)), 180);
        EXPECT_GT(qBlue(thumbnail.pixel(60, 16)), 180);
    }
}

TEST(ImageSourceTypesTest, DecodableMimeTypesAreTheDecodersCanonicalImageTypes) {
    const QSet<QString>& types = ImageSource::decodableMimeTypes();
    for (const char* decodable : {"image/png", "image/jpeg", "image/tiff", "image/gif", "image/webp", "image/bmp",
                                  "image/heif", "image/avif"}) {
        EXPECT_TRUE(types.contains(QString::fromLatin1(decodable))) << decodable;
    }
    // The last name is an image type that no decoder provides, so a set that accepted everything
    // starting with image/ would fail.
    for (const char* other : {"text/plain", "application/pdf", "application/octet-stream", "image/x-icns-unknown"}) {
        EXPECT_FALSE(types.contains(QString::fromLatin1(other))) << other;
    }
    const QMimeDatabase database;
    // The database resolves an alias to its main name and gives an empty name for an unknown type.
    // Either would differ from the entry, so the set may hold only main names that the database
    // knows.
    for (const QString& name : types) EXPECT_EQ(database.mimeTypeForName(name).name(), name) << name.toStdString();
}
