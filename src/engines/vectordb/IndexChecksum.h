#pragma once

#include <cstddef>
#include <cstdint>

namespace glimmerdeck {

// A 64-bit checksum of a byte stream, fed in pieces of any size: the same bytes give the same sum
// however they are cut. Word-wise FNV-1a with a final mix: it runs at several gigabytes a second,
// so checking every index file at each open costs little beside reading them. It detects damage,
// not tampering.
class IndexChecksum {
public:
    void update(const void* data, std::size_t size);
    std::uint64_t value() const;

private:
    void mixWord(std::uint64_t word);

    std::uint64_t m_state = 0xcbf29ce484222325ull;
    std::uint64_t m_pending = 0; // bytes of an unfinished word, low byte first
    unsigned m_pendingBytes = 0;
    std::uint64_t m_length = 0;
};

} // namespace glimmerdeck
