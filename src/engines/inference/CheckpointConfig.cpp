#include "engines/inference/CheckpointConfig.h"

#include "engines/inference/ModelConversionError.h"

#include <fstream>
#include <iterator>

namespace glimmerdeck::inference {

CheckpointConfig::CheckpointConfig(nlohmann::json object, std::string file, std::string path)
    : m_object(std::move(object)), m_file(std::move(file)), m_path(std::move(path)) {}

CheckpointConfig CheckpointConfig::read(const std::filesystem::path& folder, const std::string& name, bool required) {
    const QString file = QString::fromStdString(name);
    std::error_code ec;
    if (!std::filesystem::exists(folder / name, ec)) {
        if (required) throw ModelConversionError(QStringLiteral("The checkpoint has no %1.").arg(file));
        return CheckpointConfig(nlohmann::json::object(), name, {});
    }
    std::ifstream in(folder / name, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) throw ModelConversionError(QStringLiteral("%1 cannot be read.").arg(file));
    nlohmann::json object = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (object.is_discarded()) throw ModelConversionError(QStringLiteral("%1 is not valid JSON.").arg(file));
    if (!object.is_object()) throw ModelConversionError(QStringLiteral("%1 is not a JSON object.").arg(file));
    return CheckpointConfig(std::move(object), name, {});
}

const nlohmann::json* CheckpointConfig::find(const std::string& key) const {
    const auto found = m_object.find(key);
    return found == m_object.end() || found->is_null() ? nullptr : &*found;
}

void CheckpointConfig::fail(const std::string& key, const char* fault) const {
    throw ModelConversionError(
        QStringLiteral("%1: %2 %3.")
            .arg(QString::fromStdString(m_file), QString::fromStdString(m_path + key), QString::fromLatin1(fault)));
}

CheckpointConfig CheckpointConfig::section(const std::string& key) const {
    const auto* value = find(key);
    if (!value) fail(key, "is missing");
    if (!value->is_object()) fail(key, "is not an object");
    return CheckpointConfig(*value, m_file, m_path + key + ".");
}

uint32_t CheckpointConfig::size(const std::string& key) const {
    const auto* value = find(key);
    if (!value) fail(key, "is missing");
    if (!value->is_number_unsigned() || value->get<uint64_t>() == 0 || value->get<uint64_t>() > INT32_MAX)
        fail(key, "is not a whole number from 1 to 2147483647");
    return static_cast<uint32_t>(value->get<uint64_t>());
}

uint32_t CheckpointConfig::size(const std::string& key, uint32_t fallback) const {
    return find(key) ? size(key) : fallback;
}

uint32_t CheckpointConfig::size(const std::string& key, int64_t found, const std::string& evidence) const {
    if (found <= 0 || found > INT32_MAX)
        throw ModelConversionError(QStringLiteral("Tensor %1 gives %2 the size %3, which no model has.")
                                       .arg(QString::fromStdString(evidence), QString::fromStdString(m_path + key))
                                       .arg(found));
    if (!find(key)) return static_cast<uint32_t>(found);
    const uint32_t stated = size(key);
    if (stated != found)
        throw ModelConversionError(QStringLiteral("%1: %2 is %3, but tensor %4 gives %5.")
                                       .arg(QString::fromStdString(m_file), QString::fromStdString(m_path + key))
                                       .arg(stated)
                                       .arg(QString::fromStdString(evidence))
                                       .arg(found));
    return stated;
}

float CheckpointConfig::number(const std::string& key, double fallback) const {
    const auto* value = find(key);
    if (!value) return static_cast<float>(fallback);
    if (!value->is_number()) fail(key, "is not a number");
    return static_cast<float>(value->get<double>());
}

std::vector<float> CheckpointConfig::numbers(const std::string& key, std::vector<float> fallback) const {
    const auto* value = find(key);
    if (!value) return fallback;
    if (!value->is_array()) fail(key, "is not a list of numbers");
    std::vector<float> result;
    for (const auto& item : *value) {
        if (!item.is_number()) fail(key, "is not a list of numbers");
        result.push_back(static_cast<float>(item.get<double>()));
    }
    return result;
}

bool CheckpointConfig::flag(const std::string& key, bool fallback) const {
    const auto found = m_object.find(key);
    if (found == m_object.end()) return fallback;
    const nlohmann::json& value = *found;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_null()) return false;
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    return !value.empty(); // a list or object is true unless empty
}

std::optional<std::string> CheckpointConfig::tokenText(const std::string& key) const {
    const auto* value = find(key);
    if (value && value->is_object()) {
        const auto content = value->find("content");
        value = content == value->end() ? nullptr : &*content;
    }
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

} // namespace glimmerdeck::inference
