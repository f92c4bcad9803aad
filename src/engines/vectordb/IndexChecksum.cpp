#include "engines/vectordb/IndexChecksum.h"

#include <cstring>

namespace glimmerdeck {

namespace {
constexpr std::uint64_t kPrime = 0x100000001b3ull;
}

void IndexChecksum::mixWord(std::uint64_t word) { m_state = (m_state ^ word) * kPrime; }

void IndexChecksum::update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    m_length += size;
    while (size > 0 && m_pendingBytes != 0) {
        m_pending |= std::uint64_t(*bytes++) << (8 * m_pendingBytes);
        --size;
        if (++m_pendingBytes == 8) {
            mixWord(m_pending);
            m_pending = 0;
            m_pendingBytes = 0;
        }
    }
    for (; size >= 8; bytes += 8, size -= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        mixWord(word);
    }
    for (; size > 0; --size) m_pending |= std::uint64_t(*bytes++) << (8 * m_pendingBytes++);
}

std::uint64_t IndexChecksum::value() const {
    std::uint64_t h = m_state;
    if (m_pendingBytes) h = (h ^ m_pending) * kPrime;
    h = (h ^ m_length) * kPrime;
    // A final avalanche, so that nearby streams give distant sums.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

} // namespace glimmerdeck
