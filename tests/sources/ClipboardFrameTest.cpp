/*
 * Checks over real pipes how ClipboardFrame reads and writes. The table test feeds hand-built
 * bytes and compares each read with a payload, a clean end or a Corrupt marker; the other test
 * sends a payload of the full cap through ClipboardFrame::write. In both, closing the write end is
 * what lets the last read see the end of the stream.
 */
#include "sources/ClipboardFrame.h"
#include "sources/ClipboardPipeError.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

namespace glimmerdeck::sources {
namespace {

// The length goes high byte first: header(10) is 00 00 00 0A.
QByteArray header(quint32 length) {
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(length, bytes.data());
    return bytes;
}

// A real pipe whose read end the reader reads; the writer closes its end when done.
struct Pipe {
    int readFd = -1;
    int writeFd = -1;
    Pipe() {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        readFd = ends[0];
        writeFd = ends[1];
    }
    ~Pipe() {
        closeWriteEnd();
        ::close(readFd);
    }
    void closeWriteEnd() {
        if (writeFd >= 0) ::close(writeFd);
        // Lets the destructor call this again after a test has closed the end; by then the old
        // number may belong to another descriptor.
        writeFd = -1;
    }
};

struct Corrupt {
    bool operator==(const Corrupt&) const = default;
};
using Read = std::variant<std::optional<QByteArray>, Corrupt>;

Read readOne(int fd) {
    try {
        return ClipboardFrame::read(fd);
    } catch (const ClipboardPipeError& error) {
        EXPECT_EQ(error.code(), ClipboardPipeError::Code::fileReadCorruptFile);
        return Corrupt{};
    }
}

TEST(ClipboardFrameTest, TheReaderTellsFramesCleanEndsAndBrokenFramesApart) {
    const std::optional<QByteArray> end;
    struct Case {
        const char* name;
        QByteArray stream;
        std::vector<Read> reads; // in order, the last one ending the stream
    };
    const std::vector<Case> cases = {
        {"nothing at all", "", {end}},
        {"two header bytes", header(10).left(2), {Corrupt{}}},
        {"a header of 10 and 9 bytes", header(10) + QByteArray(9, 'x'), {Corrupt{}}},
        {"a length over the cap", header(ClipboardFrame::kMaxPayloadBytes + 1) + QByteArray(16, 'x'), {Corrupt{}}},
        {"a zero-length frame", header(0), {std::optional<QByteArray>(QByteArray("")), end}},
        {"two frames", header(3) + "abc" + header(2) + "de",
         {std::optional<QByteArray>("abc"), std::optional<QByteArray>("de"), end}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        // Writing before anyone reads works because the streams are tiny: the longest is 4 + 16 =
        // 20 bytes, which the pipe can hold.
        ASSERT_EQ(::write(pipe.writeFd, c.stream.constData(), size_t(c.stream.size())), c.stream.size());
        pipe.closeWriteEnd();
        for (const Read& expected : c.reads) EXPECT_EQ(readOne(pipe.readFd), expected);
    }
}

TEST(ClipboardFrameTest, AFrameOfTheFullCapPassesThroughAPipe) {
    QByteArray payload(qsizetype(ClipboardFrame::kMaxPayloadBytes), '\0');
    // Marks the start of each 4096-byte block with its number, modulo 256, so that payload[8192]
    // is 2 and a swapped block shows.
    for (qsizetype i = 0; i < payload.size(); i += 4096) payload[i] = char(i / 4096);
    Pipe pipe;
    bool written = false;
    // The write needs its own thread: once the pipe is full it blocks until someone reads.
    std::thread writer([&] {
        written = ClipboardFrame::write(pipe.writeFd, payload);
        pipe.closeWriteEnd();
    });
    const std::optional<QByteArray> first = ClipboardFrame::read(pipe.readFd);
    const std::optional<QByteArray> second = ClipboardFrame::read(pipe.readFd);
    writer.join();
    EXPECT_TRUE(written);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(*first == payload);
    EXPECT_EQ(second, std::nullopt);
}

} // namespace
} // namespace glimmerdeck::sources
