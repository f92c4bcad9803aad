#include "descriptions/ParseWorkerOutput.h"

#include "core/WorkerContractJSON.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace glimmerdeck;
using namespace glimmerdeck::descriptions;

namespace {

const QByteArray kPrefix(WorkerContractJSON::kReplyPrefix.data(), qsizetype(WorkerContractJSON::kReplyPrefix.size()));

QByteArray replyLine(const QByteArray& json) { return kPrefix + json.toBase64() + '\n'; }

const QByteArray kTwoResults = R"({"results":[{"id":"a","rawDescription":"A receipt"},{"id":"b","error":"bad jpeg"}]})";
const QByteArray kOtherResult = R"({"results":[{"id":"z","rawDescription":"Older"}]})";

} // namespace

TEST(ParseWorkerOutput, FindsTheReplyAmongOtherOutputAndKeepsResultsInOrder) {
    const QByteArray output = "runtime: loading model\n\n" + replyLine(kTwoResults) + "runtime: freed\n";
    const auto response = parseWorkerOutput(output);
    ASSERT_TRUE(response);
    ASSERT_EQ(response->results.size(), 2);
    EXPECT_EQ(response->results[0].id, QStringLiteral("a"));
    EXPECT_EQ(response->results[0].rawDescription, QStringLiteral("A receipt"));
    EXPECT_FALSE(response->results[0].error);
    EXPECT_EQ(response->results[1].id, QStringLiteral("b"));
    EXPECT_FALSE(response->results[1].rawDescription);
    EXPECT_EQ(response->results[1].error, QStringLiteral("bad jpeg"));
    EXPECT_FALSE(response->fatalError);
}

TEST(ParseWorkerOutput, TakesTheLastPrefixedLineAndPassesAFatalErrorOn) {
    const auto response = parseWorkerOutput(replyLine(kOtherResult) + replyLine(kTwoResults));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->results.size(), 2);

    const auto modelLoad =
        parseWorkerOutput(replyLine(R"({"results":[{"id":"","error":"no model"}],"fatalError":"modelLoad"})"));
    ASSERT_TRUE(modelLoad);
    EXPECT_EQ(modelLoad->fatalError, QStringLiteral("modelLoad"));
    EXPECT_EQ(modelLoad->results.at(0).id, QString());

    // Without a final line feed the reply line is still a line.
    EXPECT_TRUE(parseWorkerOutput(replyLine(kTwoResults).chopped(1)));
}

TEST(ParseWorkerOutput, GivesNoReplyForUnusableOutput) {
    const QByteArray good = replyLine(kTwoResults);
    const QByteArray base64 = kTwoResults.toBase64();
    struct Case {
        const char* name;
        QByteArray output;
    };
    const std::vector<Case> cases = {
        {"empty", QByteArray()},
        {"no prefixed line", "just some output\nmore\n"},
        {"prefix not at line start", " " + good},
        {"carriage return before line feed", good.chopped(1) + "\r\n"},
        {"space inside Base64", kPrefix + base64.left(8) + ' ' + base64.mid(8) + '\n'},
        {"Base64 without its padding", kPrefix + QByteArray(R"({"results":[]})").toBase64(QByteArray::OmitTrailingEquals) + '\n'},
        // Its standard encoding holds "+" and "/".
        {"URL-safe alphabet", kPrefix + QByteArray(R"({"results":[{"id":"a>b?"}]})").toBase64(QByteArray::Base64UrlEncoding) + '\n'},
        // Decoded leniently this would be the JSON followed by a space.
        {"padding inside the text", kPrefix + QByteArray(R"({"results":[]})").toBase64() + "IA==\n"},
        {"nothing after the prefix", kPrefix + '\n'},
        {"Base64 of text that is not JSON", replyLine("results: none")},
        {"JSON of another shape", replyLine(R"({"result":[]})")},
        {"JSON with a result without id", replyLine(R"({"results":[{"rawDescription":"x"}]})")},
        {"bytes that are not UTF-8", good + "\xff\xfe\n"},
        {"reply JSON that is not UTF-8", replyLine("{\"results\":[{\"id\":\"\xc3\x28\"}]}")},
        {"last prefixed line damaged", good + kPrefix + "%%%\n"},
    };
    for (const auto& c : cases) EXPECT_FALSE(parseWorkerOutput(c.output)) << c.name;
}

TEST(ParseWorkerOutput, ReadsAtMostOneMebibyteOfOutput) {
    const QByteArray line = replyLine(kTwoResults);
    const auto paddedTo = [&](qsizetype size) {
        // Runtime chatter before the reply fills the output up to `size` bytes.
        return QByteArray(size - line.size() - 1, 'x') + '\n' + line;
    };
    const QByteArray atCap = paddedTo(WorkerContractJSON::kMaxOutputBytes);
    ASSERT_EQ(atCap.size(), 1024 * 1024);
    EXPECT_TRUE(parseWorkerOutput(atCap));
    const QByteArray overCap = paddedTo(WorkerContractJSON::kMaxOutputBytes + 1);
    ASSERT_EQ(overCap.size(), 1024 * 1024 + 1);
    EXPECT_FALSE(parseWorkerOutput(overCap));
}
