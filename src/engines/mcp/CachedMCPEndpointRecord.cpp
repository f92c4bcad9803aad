#include "engines/mcp/CachedMCPEndpointRecord.h"

#include "engines/mcp/JsonDecoder.h"
#include "engines/mcp/JsonEncoder.h"

#include <limits>

namespace glimmerdeck::mcp {

namespace {

using Kind = CachedMCPEndpointRecord::DecodingError::Kind;

const JsonValue& requiredMember(const JsonValue& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) throw CachedMCPEndpointRecord::DecodingError(Kind::keyNotFound, std::string("no \"") + key + "\"");
    if (found->is_null()) throw CachedMCPEndpointRecord::DecodingError(Kind::valueNotFound, std::string("\"") + key + "\" is null");
    return *found;
}

std::string requiredString(const JsonValue& object, const char* key) {
    const JsonValue& value = requiredMember(object, key);
    if (!value.is_string()) throw CachedMCPEndpointRecord::DecodingError(Kind::typeMismatch, std::string("\"") + key + "\" is no string");
    return value.get<std::string>();
}

std::uint16_t requiredPort(const JsonValue& object) {
    const JsonValue& value = requiredMember(object, "port");
    if (!value.is_number_integer())
        throw CachedMCPEndpointRecord::DecodingError(Kind::typeMismatch, "\"port\" is no integer");
    const bool inRange = value.is_number_unsigned()
                             ? value.get<std::uint64_t>() <= std::numeric_limits<std::uint16_t>::max()
                             : value.get<std::int64_t>() >= 0 &&
                                   value.get<std::int64_t>() <= std::numeric_limits<std::uint16_t>::max();
    if (!inRange) throw CachedMCPEndpointRecord::DecodingError(Kind::dataCorrupted, "\"port\" does not fit 16 bits");
    return static_cast<std::uint16_t>(value.get<std::int64_t>());
}

} // namespace

CachedMCPEndpointRecord CachedMCPEndpointRecord::forServerPort(std::uint16_t port) {
    return {std::string(loopbackHost), port, std::string(serverServiceName)};
}

std::string CachedMCPEndpointRecord::encode() const {
    // The encoder sorts members by their bytes, which is this record's order.
    return encodeJson(JsonValue{{"host", host}, {"port", port}, {"serviceName", serviceName}});
}

CachedMCPEndpointRecord CachedMCPEndpointRecord::decode(std::string_view bytes) {
    JsonValue document;
    try {
        document = decodeJson(bytes);
    } catch (const JsonDecodingError& error) {
        throw DecodingError(Kind::dataCorrupted, error.what());
    }
    if (!document.is_object()) throw DecodingError(Kind::typeMismatch, "not a JSON object");
    CachedMCPEndpointRecord record;
    record.host = requiredString(document, "host");
    record.port = requiredPort(document);
    record.serviceName = requiredString(document, "serviceName");
    return record;
}

} // namespace glimmerdeck::mcp
