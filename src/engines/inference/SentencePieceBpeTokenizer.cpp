#include "engines/inference/SentencePieceBpeTokenizer.h"

#include "engines/inference/GgufFile.h"
#include "engines/inference/GgufWriter.h"
#include "engines/inference/InferenceError.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace glimmerdeck::inference {

namespace {
const std::string kBlank = "\xE2\x96\x81"; // U+2581

size_t utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1; // stray continuation byte: its own symbol, handled by byte fallback
}
} // namespace

SentencePieceBpeTokenizer::SentencePieceBpeTokenizer(TokenizerVocabulary vocabulary) : m_vocab(std::move(vocabulary)) {
    for (size_t i = 0; i < m_vocab.tokens.size(); ++i) {
        m_ids.emplace(m_vocab.tokens[i], static_cast<int32_t>(i));
        if (i < m_vocab.tokenTypes.size() && m_vocab.tokenTypes[i] == 3 && !m_vocab.tokens[i].empty())
            m_controlTokens.push_back(m_vocab.tokens[i]);
    }
    for (size_t i = 0; i < m_vocab.merges.size(); ++i) m_ranks.emplace(m_vocab.merges[i], static_cast<int32_t>(i));
    std::sort(m_controlTokens.begin(), m_controlTokens.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::unique_ptr<SentencePieceBpeTokenizer> SentencePieceBpeTokenizer::load(const std::filesystem::path& file) {
    auto f = GgufFile::openMetadata(file);
    if (f.string("tokenizer.model") != "sentencepiece-bpe")
        throw InferenceError(QStringLiteral("Invalid tokenizer file: unknown model"));
    TokenizerVocabulary v;
    v.tokens = f.strings("tokenizer.tokens");
    v.merges = f.strings("tokenizer.merges");
    v.addBos = f.boolean("tokenizer.add_bos_token", false);
    v.addEos = f.boolean("tokenizer.add_eos_token", false);
    v.addSpacePrefix = f.boolean("tokenizer.add_space_prefix", false);
    v.byteFallback = f.boolean("tokenizer.byte_fallback", true);
    v.bosId = f.optionalI32("tokenizer.bos_token_id");
    v.eosId = f.optionalI32("tokenizer.eos_token_id");
    v.unknownId = f.optionalI32("tokenizer.unknown_token_id");
    v.tokenTypes = f.i32s("tokenizer.token_type");
    const auto n = static_cast<int32_t>(v.tokens.size());
    for (auto id : {v.bosId, v.eosId, v.unknownId})
        if (id && (*id < 0 || *id >= n)) throw InferenceError(QStringLiteral("Invalid tokenizer file: special token id"));
    if (v.tokenTypes.size() != v.tokens.size()) throw InferenceError(QStringLiteral("Invalid tokenizer file: token types"));
    return std::make_unique<SentencePieceBpeTokenizer>(std::move(v));
}

void SentencePieceBpeTokenizer::write(const std::filesystem::path& file, const TokenizerVocabulary& v) {
    GgufWriter w;
    w.setString("general.architecture", "tokenizer");
    w.setString("tokenizer.model", "sentencepiece-bpe");
    w.setStringArray("tokenizer.tokens", v.tokens);
    w.setI32Array("tokenizer.token_type", v.tokenTypes);
    w.setStringArray("tokenizer.merges", v.merges);
    w.setBool("tokenizer.add_bos_token", v.addBos);
    w.setBool("tokenizer.add_eos_token", v.addEos);
    w.setBool("tokenizer.add_space_prefix", v.addSpacePrefix);
    w.setBool("tokenizer.byte_fallback", v.byteFallback);
    if (v.bosId) w.setU32("tokenizer.bos_token_id", static_cast<uint32_t>(*v.bosId));
    if (v.eosId) w.setU32("tokenizer.eos_token_id", static_cast<uint32_t>(*v.eosId));
    if (v.unknownId) w.setU32("tokenizer.unknown_token_id", static_cast<uint32_t>(*v.unknownId));
    w.write(file);
}

std::optional<int32_t> SentencePieceBpeTokenizer::tokenId(const std::string& token) const {
    auto it = m_ids.find(token);
    if (it == m_ids.end()) return std::nullopt;
    return it->second;
}

std::vector<int32_t> SentencePieceBpeTokenizer::encode(const std::string& text) const {
    std::vector<int32_t> out;
    if (m_vocab.addBos && m_vocab.bosId) out.push_back(*m_vocab.bosId);
    size_t start = 0, pos = 0;
    bool first = true;
    while (pos < text.size()) {
        const std::string* matched = nullptr;
        for (const auto& control : m_controlTokens)
            if (text.compare(pos, control.size(), control) == 0) {
                matched = &control;
                break;
            }
        if (!matched) {
            ++pos;
            continue;
        }
        if (pos > start) encodeSegment(text.substr(start, pos - start), first, out);
        first = false;
        out.push_back(m_ids.at(*matched));
        pos += matched->size();
        start = pos;
    }
    if (start < text.size()) encodeSegment(text.substr(start), first, out);
    if (m_vocab.addEos && m_vocab.eosId) out.push_back(*m_vocab.eosId);
    return out;
}

void SentencePieceBpeTokenizer::encodeSegment(const std::string& segment, bool first, std::vector<int32_t>& out) const {
    std::string normalised = first && m_vocab.addSpacePrefix ? kBlank : std::string();
    for (char c : segment) {
        if (c == ' ') normalised += kBlank;
        else normalised += c;
    }
    std::vector<std::string> symbols;
    for (size_t i = 0; i < normalised.size();) {
        const size_t len = std::min(utf8Length(static_cast<unsigned char>(normalised[i])), normalised.size() - i);
        symbols.push_back(normalised.substr(i, len));
        i += len;
    }
    // Merge the best-ranked adjacent pair until none is left.
    while (symbols.size() > 1) {
        int32_t bestRank = INT32_MAX;
        size_t best = 0;
        for (size_t i = 0; i + 1 < symbols.size(); ++i) {
            auto it = m_ranks.find(symbols[i] + " " + symbols[i + 1]);
            if (it != m_ranks.end() && it->second < bestRank) {
                bestRank = it->second;
                best = i;
            }
        }
        if (bestRank == INT32_MAX) break;
        symbols[best] += symbols[best + 1];
        symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    }
    for (const auto& symbol : symbols) {
        if (auto it = m_ids.find(symbol); it != m_ids.end()) {
            out.push_back(it->second);
            continue;
        }
        bool handled = m_vocab.byteFallback;
        std::vector<int32_t> bytes;
        for (unsigned char b : symbol) {
            char name[8];
            std::snprintf(name, sizeof name, "<0x%02X>", b);
            auto it = m_ids.find(name);
            if (it == m_ids.end()) {
                handled = false;
                break;
            }
            bytes.push_back(it->second);
        }
        if (handled) out.insert(out.end(), bytes.begin(), bytes.end());
        else if (m_vocab.unknownId) out.push_back(*m_vocab.unknownId);
    }
}

std::vector<int32_t> fitToLength(std::vector<int32_t> ids, int length, int32_t padId) {
    if (length < 1) return {};
    const auto n = static_cast<size_t>(length);
    if (ids.size() > n) {
        const int32_t last = ids.back();
        ids.resize(n);
        ids[n - 1] = last;
    } else {
        ids.resize(n, padId);
    }
    return ids;
}

} // namespace glimmerdeck::inference
