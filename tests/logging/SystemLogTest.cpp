#include "logging/SystemLog.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace glimmerdeck {
namespace {

class StreamCapture {
public:
    StreamCapture() : m_stream(::open_memstream(&m_buffer, &m_size)) {}
    ~StreamCapture() {
        std::fclose(m_stream);
        std::free(m_buffer);
    }
    std::FILE* stream() { return m_stream; }
    std::string text() {
        std::fflush(m_stream);
        return std::string(m_buffer, m_size);
    }

private:
    char* m_buffer = nullptr;
    std::size_t m_size = 0;
    std::FILE* m_stream;
};

TEST(JournalSystemLogTest, SendsTheFieldsAndLeavesPrivateTextOut) {
    std::vector<std::vector<QByteArray>> sent;
    StreamCapture fallback;
    JournalSystemLog log([&](const std::vector<QByteArray>& fields) {
        sent.push_back(fields);
        return 0;
    }, fallback.stream());
    log.write({QStringLiteral("com.qvx.glimmerdeck"), QStringLiteral("mcp"), SystemLogType::error,
               QStringLiteral("server stopped: 50%"), false, QStringLiteral("src/x/Server.cpp"), 41});
    log.write({QStringLiteral("com.qvx.glimmerdeck"), QStringLiteral("searchIndexing"), SystemLogType::debug,
               QStringLiteral("recognised words"), true, QString(), 0});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (std::vector<QByteArray>{"MESSAGE=server stopped: 50%", "PRIORITY=3", "SYSLOG_IDENTIFIER=Glimmerdeck",
                                                 "GLIMMERDECK_SUBSYSTEM=com.qvx.glimmerdeck", "GLIMMERDECK_CATEGORY=mcp",
                                                 "CODE_FILE=src/x/Server.cpp", "CODE_LINE=41"}));
    EXPECT_EQ(sent[1][0], QByteArray("MESSAGE=<private>"));
    EXPECT_EQ(sent[1][1], QByteArray("PRIORITY=7"));
    EXPECT_EQ(fallback.text(), "");
}

TEST(JournalSystemLogTest, WithoutAJournalTheLineGoesToTheFallbackStream) {
    StreamCapture fallback;
    JournalSystemLog log([](const std::vector<QByteArray>&) { return -ENOENT; }, fallback.stream());
    log.write({QStringLiteral("s"), QStringLiteral("library"), SystemLogType::info, QStringLiteral("opened"), false,
               QString(), 0});
    log.write({QStringLiteral("s"), QStringLiteral("searchIndexing"), SystemLogType::error, QStringLiteral("hidden"),
               true, QString(), 0});
    EXPECT_EQ(fallback.text(), "Glimmerdeck [library] info: opened\nGlimmerdeck [searchIndexing] error: <private>\n");
}

} // namespace
} // namespace glimmerdeck
