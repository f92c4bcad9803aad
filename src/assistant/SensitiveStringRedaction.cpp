#include "assistant/SensitiveStringRedaction.h"

#include "logging/PrivacyFilterService.h"

namespace glimmerdeck::assistant {

namespace {

// Members that name a screenshot: an assistant hands them back to the tools, and a desktop's screenshot
// names ("Screenshot from 2026-12-17 09-01-00.png") hold digit runs the account rule takes for a card.
bool namesAScreenshot(const std::string& key) {
    return key == "assetId" || key == "filename" || key == "failedScreenshots";
}

void redactInPlace(mcp::JsonValue& value) {
    if (value.is_object()) {
        for (auto member = value.begin(); member != value.end(); ++member) {
            if (!namesAScreenshot(member.key())) redactInPlace(member.value());
        }
    } else if (value.is_array()) {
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
