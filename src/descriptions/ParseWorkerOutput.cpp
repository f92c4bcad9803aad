#include "descriptions/ParseWorkerOutput.h"

#include "core/WorkerContractJSON.h"

#include <QUtf8StringView>

namespace glimmerdeck::descriptions {

std::optional<LowOCRVisualWorkerResponse> parseWorkerOutput(const QByteArray& output) {
    using WorkerContractJSON::kReplyPrefix;
    if (output.size() > WorkerContractJSON::kMaxOutputBytes) return std::nullopt;
    if (!QUtf8StringView(output).isValidUtf8()) return std::nullopt;

    const QByteArrayView prefix(kReplyPrefix.data(), qsizetype(kReplyPrefix.size()));
    const QList<QByteArray> lines = output.split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (line->isEmpty() || !line->startsWith(prefix)) continue;
        // Strict Base64: Qt's strict mode still takes a text without its "=" padding.
        const QByteArray base64 = line->sliced(prefix.size());
        if (base64.size() % 4 != 0) return std::nullopt;
        const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        try {
            const QByteArray& json = decoded.decoded;
            return nlohmann::ordered_json::parse(json.cbegin(), json.cend()).get<LowOCRVisualWorkerResponse>();
        } catch (const nlohmann::json::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace glimmerdeck::descriptions
