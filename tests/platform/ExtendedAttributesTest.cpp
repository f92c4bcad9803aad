/*
 * Writes an extended attribute through an open descriptor and reads it back by path, directly and
 * through a symbolic link. The cases without a value expect an empty result, and a bad descriptor
 * expects false.
 */
#include "platform/fileattributes/ExtendedAttributes.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QFile>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace glimmerdeck::platform;
using glimmerdeck::test::TempRootTest;

using ExtendedAttributesTest = TempRootTest;

TEST_F(ExtendedAttributesTest, WrittenThroughADescriptorReadByPathWithOrWithoutFollowingLinks) {
    const QString file = path(QStringLiteral("a.png"));
    const QString link = path(QStringLiteral("link.png"));
    glimmerdeck::test::writeBytes(file, "x");
    ASSERT_TRUE(QFile::link(file, link));
    constexpr const char* kName = "user.test.value";
    // Nothing is set yet, so the value read later can only come from the write below.
    EXPECT_FALSE(readExtendedAttribute(file, kName, LinkHandling::follow));

    const int descriptor = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    const bool written = writeExtendedAttribute(descriptor, kName, QByteArray("\x01\x02", 2));
    // Saved at once, because close() may overwrite errno before it is tested.
    const int writeError = errno;
    ::close(descriptor);
    // Only a file system without support skips the test; a write failing for another reason goes
    // on to fail the assertion.
    if (!written && writeError == ENOTSUP) GTEST_SKIP() << "no user extended attributes on the temporary folder";
    ASSERT_TRUE(written);

    EXPECT_EQ(readExtendedAttribute(file, kName, LinkHandling::noFollow), QByteArray("\x01\x02", 2));
    EXPECT_EQ(readExtendedAttribute(link, kName, LinkHandling::follow), QByteArray("\x01\x02", 2));
    // The link itself carries nothing.
    EXPECT_FALSE(readExtendedAttribute(link, kName, LinkHandling::noFollow));
    EXPECT_FALSE(readExtendedAttribute(path(QStringLiteral("missing.png")), kName, LinkHandling::follow));
    EXPECT_FALSE(writeExtendedAttribute(-1, kName, "x"));
}
