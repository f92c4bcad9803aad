/*
 * Writes values of many types through Settings and checks what comes back, using an INI file
 * inside the fixture's temp folder. The round trip closes one Settings object and opens a second
 * on the same path, so the data has to pass through the file format. The other cases pin down that
 * a reader answers with an empty optional when a key is missing or holds another type, that
 * removal and clearing reach the file, and where the file lies when no path is given.
 */
#include "core/Settings.h"

#include "support/TempRoot.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

using namespace glimmerdeck;
using glimmerdeck::test::TempRootTest;

// Adds nothing to its base; it gives the suite its own name and brings in path().
class SettingsTest : public TempRootTest {};

TEST_F(SettingsTest, TypedValuesSurviveAReopen) {
    const QString file = path(QStringLiteral("settings.ini"));
    // The instant ends in 456 ms, so a format that keeps whole seconds would fail the comparison
    // below.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'734'000'123'456, QTimeZone::utc());
    {
        Settings s(file);
        s.setBool(QStringLiteral("flag"), true);
        s.setInt(QStringLiteral("count"), std::numeric_limits<qint64>::min());
        // The sum is 0.30000000000000004, not 0.3. The exact comparison after the reopen fails if
        // the text form keeps fewer than 17 significant digits.
        s.setDouble(QStringLiteral("ratio"), 0.1 + 0.2);
        s.setString(QStringLiteral("LoggingConfig.Settings"), QStringLiteral("1 = one, \"two\"; ü"));
        s.setString(QStringLiteral("numberText"), QStringLiteral("7"));
        // The explicit length is needed because the data starts with a zero byte; measured as a C
        // string it would be empty.
        s.setData(QStringLiteral("blob"), QByteArray("\x00\x01\xff", 3));
        // Lists of one, two and no elements are separate cases: in a text format a single element
        // is easily mistaken for a plain value, and an empty list for a missing one.
        s.setStringList(QStringLiteral("one"), {QStringLiteral("only")});
        s.setStringList(QStringLiteral("many"), {QStringLiteral("a,b"), QString()});
        s.setStringList(QStringLiteral("none"), {});
        s.setDataList(QStringLiteral("oneBlob"), {QByteArray("\x00\xff", 2)});
        s.setDataList(QStringLiteral("blobs"), {QByteArray("{\"path\": \"/a,b\"}"), QByteArray()});
        s.setDataList(QStringLiteral("noBlobs"), {});
        s.setDate(QStringLiteral("when"), when);
        s.setVariantMap(QStringLiteral("folders"), {{QStringLiteral("/home/a/Pictures/Shots"), when},
                                                    {QStringLiteral("/media/b c=d;e"), QStringLiteral("text")}});
        s.setVariantMap(QStringLiteral("emptyMap"), {});
    }
    Settings s(file);
    // An empty optional does not equal a plain value, so each of these comparisons checks
    // presence, type and content at once.
    EXPECT_EQ(s.boolValue(QStringLiteral("flag")), true);
    EXPECT_EQ(s.intValue(QStringLiteral("count")), std::numeric_limits<qint64>::min());
    EXPECT_EQ(s.doubleValue(QStringLiteral("ratio")), 0.1 + 0.2);
    EXPECT_EQ(s.stringValue(QStringLiteral("LoggingConfig.Settings")), QStringLiteral("1 = one, \"two\"; ü"));
    EXPECT_EQ(s.dataValue(QStringLiteral("blob")), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(s.stringListValue(QStringLiteral("one")), QStringList{QStringLiteral("only")});
    EXPECT_EQ(s.stringListValue(QStringLiteral("many")), (QStringList{QStringLiteral("a,b"), QString()}));
    EXPECT_EQ(s.stringListValue(QStringLiteral("none")), QStringList{});
    EXPECT_EQ(s.dataListValue(QStringLiteral("oneBlob")), QList<QByteArray>{QByteArray("\x00\xff", 2)});
    EXPECT_EQ(s.dataListValue(QStringLiteral("blobs")), (QList<QByteArray>{QByteArray("{\"path\": \"/a,b\"}"), QByteArray()}));
    EXPECT_EQ(s.dataListValue(QStringLiteral("noBlobs")), QList<QByteArray>{});
    EXPECT_EQ(s.dateValue(QStringLiteral("when")), when);
    // Keys holding "/" stay keys of the one map (never INI groups), and each value keeps its type.
    const auto folders = s.variantMapValue(QStringLiteral("folders"));
    ASSERT_TRUE(folders);
    // QVariantMap sorts its keys, so the expected order is by text and not by insertion.
    EXPECT_EQ(folders->keys(), (QStringList{QStringLiteral("/home/a/Pictures/Shots"), QStringLiteral("/media/b c=d;e")}));
    EXPECT_EQ(folders->value(QStringLiteral("/home/a/Pictures/Shots")).typeId(), QMetaType::QDateTime);
    EXPECT_EQ(folders->value(QStringLiteral("/home/a/Pictures/Shots")).toDateTime(), when);
    EXPECT_EQ(folders->value(QStringLiteral("/media/b c=d;e")).typeId(), QMetaType::QString);
    EXPECT_EQ(s.variantMapValue(QStringLiteral("emptyMap")), QVariantMap{});
    // Had the map been split into groups, a key containing "home" would be listed here.
    EXPECT_EQ(s.allKeys().filter(QStringLiteral("home")), QStringList{});
}

TEST_F(SettingsTest, AbsentOrMistypedValuesReadAsNothing) {
    Settings s(path(QStringLiteral("settings.ini")));
    s.setString(QStringLiteral("numberText"), QStringLiteral("7"));
    s.setInt(QStringLiteral("number"), 7);
    // Text that looks like a number is not converted: "7" is no integer, and below 7 is neither
    // text nor a bool.
    EXPECT_EQ(s.intValue(QStringLiteral("numberText")), std::nullopt);
    EXPECT_EQ(s.stringValue(QStringLiteral("number")), std::nullopt);
    EXPECT_EQ(s.boolValue(QStringLiteral("number")), std::nullopt);
    EXPECT_EQ(s.dateValue(QStringLiteral("missing")), std::nullopt);
    EXPECT_EQ(s.variantMapValue(QStringLiteral("number")), std::nullopt);
    // A list of blobs with one element of another kind is no list of blobs, nor the other way round.
    s.setStringList(QStringLiteral("texts"), {QStringLiteral("a")});
    s.setData(QStringLiteral("blob"), QByteArray("a"));
    EXPECT_EQ(s.dataListValue(QStringLiteral("texts")), std::nullopt);
    EXPECT_EQ(s.dataListValue(QStringLiteral("blob")), std::nullopt);
    s.setDataList(QStringLiteral("blobs"), {QByteArray("a")});
    EXPECT_EQ(s.stringListValue(QStringLiteral("blobs")), std::nullopt);
    EXPECT_FALSE(s.contains(QStringLiteral("missing")));
}

TEST_F(SettingsTest, RemoveAndClearTheWholeDomain) {
    const QString file = path(QStringLiteral("settings.ini"));
    {
        Settings s(file);
        s.setBool(QStringLiteral("a"), true);
        s.setBool(QStringLiteral("b"), true);
        s.remove(QStringLiteral("a"));
        EXPECT_EQ(s.allKeys(), QStringList{QStringLiteral("b")});
        s.clear();
        EXPECT_TRUE(s.allKeys().isEmpty());
    }
    // A fresh object finds nothing, so clear() emptied the file and not just the object's own view
    // of it.
    EXPECT_TRUE(Settings(file).allKeys().isEmpty());
}

TEST_F(SettingsTest, DefaultLocationIsTheUsersConfigFolder) {
    Settings s;
    // This holds only while the fixture redirects the user's config folder to "config" under its
    // temp root.
    EXPECT_EQ(s.fileName(), path(QStringLiteral("config/qvx/Glimmerdeck.ini")));
}
