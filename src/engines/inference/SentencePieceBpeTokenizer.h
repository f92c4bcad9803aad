#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace glimmerdeck::inference {

// The vocabulary of a SentencePiece-style BPE tokenizer as stored in a tokenizer GGUF.
struct TokenizerVocabulary {
    std::vector<std::string> tokens;
    std::vector<int32_t> tokenTypes; // 1 normal, 3 control (matched whole in the input), 6 byte
    std::vector<std::string> merges; // "left right", best first
    bool addBos = false;
    bool addEos = true;
    bool addSpacePrefix = false;
    bool byteFallback = true;
    std::optional<int32_t> bosId, eosId, unknownId;
};

// Merge-rank BPE over text whose blanks are spelled "▁", with byte fallback ("<0xAB>" tokens) for
// symbols outside the vocabulary and control tokens recognised verbatim in the input.
class SentencePieceBpeTokenizer {
public:
    explicit SentencePieceBpeTokenizer(TokenizerVocabulary vocabulary);
    // Reads a tokenizer GGUF; throws InferenceError.
    static std::unique_ptr<SentencePieceBpeTokenizer> load(const std::filesystem::path& file);
    static void write(const std::filesystem::path& file, const TokenizerVocabulary& vocabulary);

    // Ids of `text` with the special tokens the vocabulary adds by default.
    std::vector<int32_t> encode(const std::string& text) const;
    std::optional<int32_t> tokenId(const std::string& token) const;
    int32_t size() const { return static_cast<int32_t>(m_vocab.tokens.size()); }

private:
    void encodeSegment(const std::string& segment, bool first, std::vector<int32_t>& out) const;

    TokenizerVocabulary m_vocab;
    std::unordered_map<std::string, int32_t> m_ids;
    std::unordered_map<std::string, int32_t> m_ranks;
    std::vector<std::string> m_controlTokens; // longest first
};

// Pads or cuts `ids` to exactly `length`: a longer list keeps its first length-1 ids and its own last
// id; a shorter one is filled with `padId`. A length below 1 gives an empty list.
std::vector<int32_t> fitToLength(std::vector<int32_t> ids, int length, int32_t padId);

} // namespace glimmerdeck::inference
