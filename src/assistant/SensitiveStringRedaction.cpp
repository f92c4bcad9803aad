#include "assistant/SensitiveStringRedaction.h"

#include "logging/PrivacyFilterService.h"

namespace glimmerdeck::assistant {

namespace {

void redactInPlace(mcp::JsonValue& value) {
    if (value.is_object() || value.is_array()) {
        for (mcp::JsonValue& element : value) redactInPlace(element);
    } else if (value.is_string()) {
        std::string& utf8 = value.get_ref<std::string&>();
        if (utf8.empty()) return;
        // The filter's offsets are UTF-16 code units.
        const QString text = QString::fromStdString(utf8);
        const std::vector<PrivacyFilterFinding> findings =
            PrivacyFilterService::detectFindings(text, PrivacyFilterService::credentialCategories());
        if (!findings.empty()) utf8 = PrivacyFilterService::redact(text, findings).toStdString();
    }
}

} // namespace

mcp::JsonValue redactSensitiveStrings(mcp::JsonValue value) {
    redactInPlace(value);
    return value;
}

} // namespace glimmerdeck::assistant
