/*
 * Parses a frame, removes one nested member from initialize requests and encodes the rest again,
 * handing back the input bytes whenever a step does not apply or fails.
 */
#include "assistant/ExperimentalCapabilities.h"

#include "engines/mcp/JsonDecoder.h"
#include "engines/mcp/JsonEncoder.h"

namespace glimmerdeck::assistant {

QByteArray stripExperimentalCapabilities(const QByteArray& frame) {
    mcp::JsonValue message;
    try {
        message = mcp::decodeJson(std::string_view(frame.constData(), static_cast<std::size_t>(frame.size())));
    } catch (const mcp::JsonDecodingError&) {
        return frame;
    }
    if (!message.is_object()) return frame;
    const auto method = message.find("method");
    // The string test has to come before get_ref, which may only be asked for the type the value
    // holds.
    if (method == message.end() || !method->is_string() || method->get_ref<const std::string&>() != "initialize")
        return frame;
    const auto params = message.find("params");
    if (params == message.end() || !params->is_object()) return frame;
    const auto capabilities = params->find("capabilities");
    if (capabilities == params->end() || !capabilities->is_object()) return frame;
    const auto experimental = capabilities->find("experimental");
    if (experimental == capabilities->end() || !experimental->is_object()) return frame;
    // The iterators point into message itself, so erasing here changes what is encoded below.
    capabilities->erase(experimental);
    try {
        const std::string bytes = mcp::encodeJson(message);
        return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    } catch (const mcp::JsonEncodingError&) {
        // If encoding fails, the untouched frame is returned with its experimental member still in
        // it.
        return frame;
    }
}

} // namespace glimmerdeck::assistant
