#include "platform/fileattributes/ExclusiveRename.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace glimmerdeck::platform;
using glimmerdeck::test::TempRootTest;
using glimmerdeck::test::writeBytes;

namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using Move = std::error_code (*)(const QString&, const QString&);

class ExclusiveRenameTest : public TempRootTest, public ::testing::WithParamInterface<Move> {};

// A plain rename would replace "taken"; both ways of moving must leave it alone.
TEST_P(ExclusiveRenameTest, NeverReplacesAnEntryAndMovesToAFreeName) {
    const Move move = GetParam();
    const QString from = path(QStringLiteral("from.png"));
    const QString taken = path(QStringLiteral("taken.png"));
    const QString free = path(QStringLiteral("free.png"));
    writeBytes(from, "moving");
    writeBytes(taken, "already there");

    EXPECT_EQ(move(from, taken), std::errc::file_exists);
    EXPECT_EQ(contents(taken), "already there");
    EXPECT_EQ(contents(from), "moving");

    EXPECT_FALSE(move(from, free));
    EXPECT_EQ(contents(free), "moving");
    EXPECT_FALSE(QFile::exists(from));

    EXPECT_EQ(move(from, path(QStringLiteral("again.png"))), std::errc::no_such_file_or_directory);
}

INSTANTIATE_TEST_SUITE_P(BothWays, ExclusiveRenameTest, ::testing::Values(&renameWithoutReplacing, &moveByLinking));

} // namespace
