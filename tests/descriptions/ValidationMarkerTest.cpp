#include "descriptions/ValidationMarker.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace glimmerdeck::descriptions;

namespace {

ValidationMarker markerWithDate(double date) {
    return {QStringLiteral("LFM2.5-VL-450M"), {{QStringLiteral("a.gguf"), 12, QStringLiteral("ab"), date}}};
}

TEST(ValidationMarker, encodesCompactlyWithTheFieldNamesAsKeys) {
    struct Row {
        double date;
        const char* text;
    };
    const Row rows[] = {
        {789000000.0, "789000000"},
        {789000000.5, "789000000.5"},
        {-3.25, "-3.25"},
        {0.0, "0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(markerWithDate(row.date).encode(),
                  QByteArray(R"({"modelID":"LFM2.5-VL-450M","entries":[{"name":"a.gguf","byteCount":12,"sha256":"ab",)"
                             R"("modificationDate":)") +
                      row.text + "}]}");
    }
}

TEST(ValidationMarker, aFileDateReadsBackAsTheSameDouble) {
    // Nanosecond dates around now: the marker is trusted only while the file's date is exactly the noted one.
    for (long nanoseconds : {0L, 1L, 123456789L, 999999999L, 500000000L, 333333333L}) {
        for (long long seconds : {788918400LL, 800000001LL}) {
            const double date = double(seconds) + double(nanoseconds) / 1e9;
            SCOPED_TRACE(date);
            const auto decoded = ValidationMarker::decode(markerWithDate(date).encode());
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(decoded->entries[0].modificationDate, date);
        }
    }
}

TEST(ValidationMarker, decodingRequiresEveryFieldWithItsType) {
    struct Row {
        const char* json;
        bool valid;
    };
    const Row rows[] = {
        {R"({"modelID":"m","entries":[{"name":"a","byteCount":1,"sha256":"x","modificationDate":2.5}]})", true},
        {R"({"entries":[{"modificationDate":2,"sha256":"x","byteCount":1,"name":"a","extra":[]}],"modelID":"m","v":1})",
         true},
        {R"({"modelID":"m","entries":[]})", true},
        {R"({"modelID":"m","entries":[{"name":"a","byteCount":1,"sha256":"x"}]})", false},
        {R"({"modelID":"m","entries":[{"name":"a","byteCount":1,"sha256":"x","modificationDate":null}]})", false},
        {R"({"modelID":"m","entries":[{"name":"a","byteCount":1.5,"sha256":"x","modificationDate":2}]})", false},
        {R"({"modelID":"m","entries":[{"name":"a","byteCount":"1","sha256":"x","modificationDate":2}]})", false},
        {R"({"modelID":"m","entries":[{"name":"a","byteCount":18446744073709551615,"sha256":"x","modificationDate":2}]})",
         false},
        {R"({"modelID":"m","entries":[{"name":"a","byteCount":1,"sha256":"x","modificationDate":"2"}]})", false},
        {R"({"modelID":"m","entries":[{"name":1,"byteCount":1,"sha256":"x","modificationDate":2}]})", false},
        {R"({"modelID":"m","entries":[7]})", false},
        {R"({"modelID":null,"entries":[]})", false},
        {R"({"modelID":"m"})", false},
        {R"({"modelID":"m","entries":{}})", false},
        {R"([])", false},
        {R"({"modelID":"m","entries":[)", false},
        {"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(ValidationMarker::decode(QByteArray(row.json)).has_value(), row.valid);
    }
    const auto marker = ValidationMarker::decode(QByteArray(rows[1].json));
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(*marker, (ValidationMarker{QStringLiteral("m"), {{QStringLiteral("a"), 1, QStringLiteral("x"), 2.0}}}));
}

} // namespace
