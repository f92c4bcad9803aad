#include "worker/WorkerResponse.h"

#include "descriptions/WorkerContractJSON.h"
#include "library/RecordJSON.h"

namespace glimmerdeck::worker {

using descriptions::WorkerContractJSON::kMaxOutputBytes;
using descriptions::WorkerContractJSON::kReplyPrefix;
using library::RecordJSON::encodeText;

void to_json(nlohmann::ordered_json& json, const WorkerResponse::Result& result) {
    json = nlohmann::ordered_json::object();
    json["id"] = encodeText(result.id);
    if (result.rawDescription) json["rawDescription"] = encodeText(*result.rawDescription);
    if (result.error) json["error"] = encodeText(*result.error);
}

void to_json(nlohmann::ordered_json& json, const WorkerResponse& response) {
    json = nlohmann::ordered_json::object();
    auto& results = json["results"] = nlohmann::ordered_json::array();
    for (const auto& result : response.results) results.push_back(result);
    if (response.fatalError) json["fatalError"] = encodeText(*response.fatalError);
}

QByteArray encodeWorkerReplyLine(const WorkerResponse& response) {
    std::string text;
    try {
        text = library::RecordJSON::dump(nlohmann::ordered_json(response));
    } catch (const nlohmann::json::exception& error) {
        throw WorkerReplyEncodingError(QString::fromUtf8(error.what()));
    }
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
