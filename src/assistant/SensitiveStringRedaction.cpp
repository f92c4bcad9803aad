#include "assistant/SensitiveStringRedaction.h"

#include "logging/PrivacyFilterService.h"

#include <QDate>
#include <QTime>

#include <vector>

namespace glimmerdeck::assistant {

namespace {

// The desktop writes the date and time into a screenshot's file name ("Screenshot from 2026-12-17
// 10-00-00.png"): to the card-number pattern that is a run of 14 digits, yet a real date and time
// in that form is no account number, and the name must reach the assistant whole.
bool isFileNameDateTime(QStringView match) {
    return match.size() == 19 && match[10] == QLatin1Char(' ') &&
           QDate::fromString(match.first(10), u"yyyy-MM-dd").isValid() &&
           QTime::fromString(match.last(8), u"HH-mm-ss").isValid();
}

void redactInPlace(mcp::JsonValue& value) {
    if (value.is_object() || value.is_array()) {
        for (mcp::JsonValue& element : value) redactInPlace(element);
    } else if (value.is_string()) {
        std::string& utf8 = value.get_ref<std::string&>();
        if (utf8.empty()) return;
        // The filter's offsets are UTF-16 code units.
        const QString text = QString::fromStdString(utf8);
        std::vector<PrivacyFilterFinding> findings =
            PrivacyFilterService::detectFindings(text, PrivacyFilterService::credentialCategories());
        std::erase_if(findings, [&](const PrivacyFilterFinding& finding) {
            return finding.category == PrivacyFilterCategory::account &&
                   isFileNameDateTime(QStringView(text).sliced(finding.startUTF16Offset, finding.lengthUTF16));
        });
        if (!findings.empty()) utf8 = PrivacyFilterService::redact(text, findings).toStdString();
    }
}

} // namespace

mcp::JsonValue redactSensitiveStrings(mcp::JsonValue value) {
    redactInPlace(value);
    return value;
}

} // namespace glimmerdeck::assistant
