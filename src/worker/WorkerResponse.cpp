/*
 * Encodes a response as a single prefixed text line with a size cap, turning JSON errors into the
 * worker's own exception type.
 */
#include "worker/WorkerResponse.h"

#include "descriptions/WorkerContractJSON.h"
#include "library/RecordJSON.h"

namespace glimmerdeck::worker {

using descriptions::WorkerContractJSON::kMaxOutputBytes;
using descriptions::WorkerContractJSON::kReplyPrefix;

QByteArray encodeWorkerReplyLine(const WorkerResponse& response) {
    std::string text;
    try {
        text = library::RecordJSON::dump(nlohmann::ordered_json(response));
    } catch (const nlohmann::json::exception& error) {
        throw WorkerReplyEncodingError(QString::fromUtf8(error.what()));
    }
    // Every 3 bytes of JSON take 4 characters, so the JSON must stay below about three quarters of
    // the cap.
    QByteArray line = QByteArray(kReplyPrefix.data(), qsizetype(kReplyPrefix.size())) +
        QByteArray::fromStdString(text).toBase64() + '\n';
    // The size includes the prefix and the line feed; a line of exactly the cap still passes.
    if (line.size() > kMaxOutputBytes) {
        throw WorkerReplyEncodingError(
            QStringLiteral("The worker reply of %1 bytes is larger than the %2 bytes the app reads")
                .arg(line.size())
                .arg(kMaxOutputBytes));
    }
    return line;
}

} // namespace glimmerdeck::worker
