/*
 * Checks the memory audit from kernel text to log line. Fixed samples of proc text pin down the
 * parsing, a real sample of the running process confirms that the figures follow actual memory
 * use, and formatted lines are compared literally. The last tests go through AppLogger with a
 * harness in place and show that both audit lines depend on debug logging being enabled.
 */
#include "core/AsyncKit.h"
#include "logging/MemoryAudit.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>

using namespace glimmerdeck;
using Residency = MemoryAuditServices::SigLIP2Residency;

namespace {

// VmPeak and RssAnon are near misses around the wanted line: 1536 kB of VmRSS times 1024 gives
// 1,572,864 bytes.
constexpr char kStatus[] = "Name:\tGlimmerdeck\nVmPeak:\t  900000 kB\nVmRSS:\t    1536 kB\nRssAnon:\t 1000 kB\n";
// The footprint is Pss plus SwapPss: (1000 + 24) * 1024 = 1,048,576 bytes. Pss_Anon and Swap must
// not be taken in their place.
constexpr char kRollup[] =
    "55d0c0000000-7ffd00000000 ---p 00000000 00:00 0                          [rollup]\n"
    "Rss:                2048 kB\nPss:                1000 kB\nPss_Anon:            800 kB\nSwap:       30 kB\nSwapPss:              24 kB\n";

// Answers with constants that reappear in the services line: 3 images, 1200 assets, 17 cached
// queries, and true for both the qwen and the text model flag.
class FixedServices final : public MemoryAuditServices {
public:
    QCoro::Task<int> imageCacheEntryCount() override { co_return 3; }
    QCoro::Task<SemanticSearchDiagnostics> semanticSearchDiagnostics() override { co_return SemanticSearchDiagnostics{true, 1200, 17}; }
    QCoro::Task<SigLIP2Residency> siglip2Residency() override { co_return Residency::textResident; }
};

} // namespace

TEST(MemoryAuditParseTest, FiguresFromProcText) {
    EXPECT_EQ(parseResidentSize(kStatus), 1'572'864u);
    EXPECT_EQ(parsePhysicalFootprint(kRollup), 1'048'576u);
    struct Case {
        const char* text;
        std::optional<std::uint64_t> resident;
        std::optional<std::uint64_t> footprint;
    };
    // A figure counts when the key matches in full, the value is a number and the unit is kB;
    // otherwise the result is empty, not zero. VmRSSX is passed over and the search goes on to the
    // real VmRSS line, giving 2 * 1024 = 2048.
    const Case cases[] = {
        {"", std::nullopt, std::nullopt},
        {"VmRSS:\tlots kB\n", std::nullopt, std::nullopt},
        {"VmRSS:\t12 MB\n", std::nullopt, std::nullopt},
        {"VmRSSX:\t12 kB\nVmRSS: 2 kB\n", 2048u, std::nullopt},
        {"Pss:  4 kB\n", std::nullopt, 4096u}, // no SwapPss on older kernels
        {"Pss_Anon:  4 kB\n", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseResidentSize(c.text), c.resident) << c.text;
        EXPECT_EQ(parsePhysicalFootprint(c.text), c.footprint) << c.text;
    }
}

TEST(MemoryAuditParseTest, RealProcFilesOfThisProcess) {
    const MemorySample before = sampleMemoryFootprint();
    ASSERT_GT(before.residentSize, 0u);
    ASSERT_GT(before.physicalFootprint, 0u);
    // /proc/self/statm counts the same resident pages in another form.
    QFile statm(QStringLiteral("/proc/self/statm"));
    ASSERT_TRUE(statm.open(QIODevice::ReadOnly));
    // The second field of statm is the resident page count, hence the multiplication by the page
    // size.
    const auto residentPages = statm.readAll().split(' ').value(1).toULongLong();
    const std::uint64_t statmBytes = residentPages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    // The two readings are taken at different moments, so they may differ by up to 4 MiB.
    EXPECT_NEAR(static_cast<double>(before.residentSize), static_cast<double>(statmBytes), 4.0 * 1048576);

    // Touching 64 MiB of fresh memory shows in both figures.
    constexpr std::size_t kBytes = 64u << 20;
    auto block = std::make_unique<char[]>(kBytes);
    // Writing to each page makes the kernel back it with real memory; reserved but untouched pages
    // would not count as resident.
    std::memset(block.get(), 0x5a, kBytes);
    const MemorySample after = sampleMemoryFootprint();
    // Asking for 48 of the 64 MiB leaves room for other pages being released between the samples.
    EXPECT_GE(after.residentSize, before.residentSize + (48u << 20));
    EXPECT_GE(after.physicalFootprint, before.physicalFootprint + (48u << 20));
    // Reading the block after the second sample keeps it in use while it is being measured.
    EXPECT_EQ(block[kBytes - 1], 0x5a);
}

// Files that can't be opened give 0 in the sample, where the parsers give an empty optional. In
// the line, 1,572,864 / 1,048,576 prints as 1.5 and 0 as 0.0.
TEST(MemoryAuditParseTest, FailedQueriesGiveZero) {
    const MemorySample sample = sampleMemoryFootprint(QStringLiteral("/proc/self/no-such"), QStringLiteral("/nonexistent"));
    EXPECT_EQ(sample.residentSize, 0u);
    EXPECT_EQ(sample.physicalFootprint, 0u);
    EXPECT_EQ(memoryAuditLine(QStringLiteral("x"), {1'572'864, 0}), QStringLiteral("MemoryAudit[x]: rss=1.5MB physical=0.0MB"));
}

TEST(MemoryAuditParseTest, ServicesLine) {
    struct Case {
        Residency residency;
        const char* ending;
    };
    const Case cases[] = {
        {Residency::unloaded, "siglip2TextLoaded=false siglip2ImageLoaded=false"},
        {Residency::textResident, "siglip2TextLoaded=true siglip2ImageLoaded=false"},
        {Residency::imageResident, "siglip2TextLoaded=false siglip2ImageLoaded=true"},
        {Residency::textAndImageResident, "siglip2TextLoaded=true siglip2ImageLoaded=true"},
    };
    for (const Case& c : cases) {
        // 104857 bytes is just under a tenth of a MiB, so the second figure rounds to 5.1. The
        // image count supplies the 3 of 3/10; the 10 is not among the arguments.
        const QString line = memoryAuditLine(QStringLiteral("idle"), {10 * 1048576, 5 * 1048576 + 104857},
                                             {3, {false, 40, 2}, c.residency});
        EXPECT_EQ(line, QStringLiteral("MemoryAudit[idle]: rss=10.0MB physical=5.1MB imageCache=3/10 semanticAssets=40 "
                                       "semanticQueryCache=2 qwenLoaded=false ") +
                            QString::fromUtf8(c.ending));
    }
}

class MemoryAuditLogTest : public test::TempRootTest {};

TEST_F(MemoryAuditLogTest, NothingWithoutDebugLogging) {
    // The harness has to exist before the static AppLogger calls, whose output is read back
    // through it.
    test::LoggerHarness logger(paths());
    AppLogger::logMemoryAudit(QStringLiteral("launch-after-logging"));
    FixedServices services;
    // blockingWait lets the coroutine finish before the messages are checked; services is passed
    // by reference and must live that long.
    blockingWait(AppLogger::logMemoryAuditWithServices(QStringLiteral("processing-idle-before-release"), services));
    EXPECT_TRUE(logger.messages().isEmpty());
}

TEST_F(MemoryAuditLogTest, DebugRunsLogBothLines) {
    LoggingConfig::Environment environment;
    // Both values are needed: a level alone doesn't enable logging, and the audit lines are debug
    // entries.
    environment.enabled = QStringLiteral("1");
    environment.level = QStringLiteral("debug");
    test::LoggerHarness logger(paths(), environment);
    AppLogger::logMemoryAudit(QStringLiteral("launch-after-logging"));
    FixedServices services;
    blockingWait(AppLogger::logMemoryAuditWithServices(QStringLiteral("processing-idle-after-cache-clear"), services));

    const auto entries = logger.systemLog->entries();
    // Asserted rather than expected, because the entries are indexed next.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].category, QStringLiteral("searchIndexing"));
    EXPECT_EQ(entries[0].type, SystemLogType::debug);
    // The figures change from run to run, so just the shape is matched. The closing anchor shows
    // that this line carries no service fields.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^MemoryAudit\\[launch-after-logging\\]: rss=\\d+\\.\\dMB physical=\\d+\\.\\dMB$"))
                    .match(entries[0].message)
                    .hasMatch())
        << entries[0].message.toStdString();
    // Live figures in the middle are left open; the fixed start and the constants from
    // FixedServices are compared.
    EXPECT_TRUE(entries[1].message.startsWith(QStringLiteral("MemoryAudit[processing-idle-after-cache-clear]: rss=")));
    EXPECT_TRUE(entries[1].message.endsWith(QStringLiteral(
        " imageCache=3/10 semanticAssets=1200 semanticQueryCache=17 qwenLoaded=true siglip2TextLoaded=true siglip2ImageLoaded=false")))
        << entries[1].message.toStdString();
}
