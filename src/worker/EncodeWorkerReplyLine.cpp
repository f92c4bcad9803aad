/*
 * Serialises a response to JSON and wraps it as one printable line, reporting JSON failures and
 * oversized lines through the same exception type.
 */
#include "worker/EncodeWorkerReplyLine.h"

#include "core/RecordJSON.h"
#include "core/WorkerContractJSON.h"

namespace glimmerdeck::worker {

using WorkerContractJSON::kMaxOutputBytes;
using WorkerContractJSON::kReplyPrefix;

QByteArray encodeWorkerReplyLine(const LowOCRVisualWorkerResponse& response) {
    std::string text;
    try {
        // The conversion to JSON sits inside the try as well, so its errors are translated too.
        text = RecordJSON::dump(nlohmann::ordered_json(response));
    } catch (const nlohmann::json::exception& error) {
        throw WorkerReplyEncodingError(QString::fromUtf8(error.what()));
    }
    // Base64 adds no line breaks here, so the payload cannot split the line; 300 JSON bytes become
    // 400 characters.
    QByteArray line = QByteArray(kReplyPrefix.data(), qsizetype(kReplyPrefix.size())) +
        QByteArray::fromStdString(text).toBase64() + '\n';
    if (line.size() > kMaxOutputBytes) {
        throw WorkerReplyEncodingError(
            QStringLiteral("The worker reply of %1 bytes is larger than the %2 bytes the app reads")
                .arg(line.size())
                .arg(kMaxOutputBytes));
    }
    return line;
}

} // namespace glimmerdeck::worker
