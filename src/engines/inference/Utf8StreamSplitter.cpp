#include "engines/inference/Utf8StreamSplitter.h"

#include <cstdint>

namespace glimmerdeck::inference {

namespace {
constexpr std::string_view replacement = "\xEF\xBF\xBD";

struct SequenceRule {
    int length = 0; // 0: not a lead byte
    uint8_t secondLow = 0x80;
    uint8_t secondHigh = 0xBF;
};

// The length of the sequence a lead byte starts, and the range its second byte must fall in, which is
// narrower after E0, ED, F0 and F4 so that overlong forms, surrogates and code points past U+10FFFF fail.
SequenceRule ruleFor(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    if (lead >= 0xF1 && lead <= 0xF3) return {4};
    return {};
}
} // namespace

QString Utf8StreamSplitter::push(std::string_view bytes) {
    const std::string data = m_pending + std::string(bytes);
    m_pending.clear();
    std::string out;
    out.reserve(data.size());
    size_t i = 0;
    while (i < data.size()) {
        const auto lead = static_cast<uint8_t>(data[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        const SequenceRule rule = ruleFor(lead);
        if (rule.length == 0) {
            out += replacement;
            ++i;
            continue;
        }
        size_t next = i + 1;
        bool malformed = false;
        for (int k = 1; k < rule.length && next < data.size(); ++k, ++next) {
            const auto byte = static_cast<uint8_t>(data[next]);
            const uint8_t low = k == 1 ? rule.secondLow : 0x80;
            const uint8_t high = k == 1 ? rule.secondHigh : 0xBF;
            if (byte < low || byte > high) {
                malformed = true;
                break;
            }
        }
        if (malformed) {
            // The valid prefix read so far is one ill-formed run; the offending byte starts afresh.
            out += replacement;
            i = next;
        } else if (next - i < static_cast<size_t>(rule.length)) {
            m_pending = data.substr(i);
            break;
        } else {
            out.append(data, i, static_cast<size_t>(rule.length));
            i = next;
        }
    }
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
}

QString Utf8StreamSplitter::finish(std::string_view bytes) {
    QString text = push(bytes);
    if (!m_pending.empty()) text += QChar::ReplacementCharacter; // one incomplete run: one replacement
    m_pending.clear();
    return text;
}

} // namespace glimmerdeck::inference
