#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace glimmerdeck::inference {

// A JSON object of a published checkpoint's configuration (config.json, preprocessor_config.json,
// tokenizer_config.json, or an object inside one), read with the defaults the published converters
// apply. A key holding null counts as absent. Every fault throws ModelConversionError naming the
// file and the key.
class CheckpointConfig {
public:
    // `name` in `folder`; a missing file that is not required reads as an empty object.
    static CheckpointConfig read(const std::filesystem::path& folder, const std::string& name, bool required);

    // The object under `key`, which must be there.
    CheckpointConfig section(const std::string& key) const;
    // A whole number from 1 to 2^31 - 1: a size, count or length.
    uint32_t size(const std::string& key) const;
    uint32_t size(const std::string& key, uint32_t fallback) const;
    // A size the checkpoint's tensors give as `found` (`evidence` names the tensor): the file may
    // leave it out, but a value it states must be the same.
    uint32_t size(const std::string& key, int64_t found, const std::string& evidence) const;
    // A number as f32, rounded from its double value (as the fallback is).
    float number(const std::string& key, double fallback) const;
    std::vector<float> numbers(const std::string& key, std::vector<float> fallback) const;
    // The value's truth as Python gives it (absent: `fallback`).
    bool flag(const std::string& key, bool fallback) const;
    // A token's text, given as the text or as an object with "content"; nothing otherwise.
    std::optional<std::string> tokenText(const std::string& key) const;

private:
    CheckpointConfig(nlohmann::json object, std::string file, std::string path);
    const nlohmann::json* find(const std::string& key) const;
    [[noreturn]] void fail(const std::string& key, const char* fault) const;

    nlohmann::json m_object;
    std::string m_file;
    std::string m_path; // "" or "vision_config."
};

} // namespace glimmerdeck::inference
