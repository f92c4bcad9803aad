#pragma once

#include <QSet>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace glimmerdeck {

// Kinds of personal or secret data found in free text. The raw value is the case name.
enum class PrivacyFilterCategory { email, phone, url, address, date, account, secret, person };

QString rawValue(PrivacyFilterCategory category);
std::optional<PrivacyFilterCategory> privacyFilterCategoryFromRawValue(QStringView raw);
// "[PII_" + upper-cased raw value + "]".
QString placeholder(PrivacyFilterCategory category);
inline size_t qHash(PrivacyFilterCategory category, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(category), seed);
}

// One finding as a range of UTF-16 code units, so that it maps directly onto QString offsets.
struct PrivacyFilterFinding {
    PrivacyFilterCategory category;
    std::int64_t startUTF16Offset = 0;
    std::int64_t lengthUTF16 = 0;

    bool operator==(const PrivacyFilterFinding&) const = default;
};

// JSON form: {"category": raw value, "startUTF16Offset": n, "lengthUTF16": n}.
QByteArray toJson(const PrivacyFilterFinding& finding);
std::optional<PrivacyFilterFinding> privacyFilterFindingFromJson(const QByteArray& json);

// Finds personal and secret data with a fixed table of regular expressions. Stateless; any thread.
class PrivacyFilterService {
public:
    PrivacyFilterService() = delete;

    static const QSet<PrivacyFilterCategory>& credentialCategories();
    static const QSet<PrivacyFilterCategory>& sensitiveQueryCategories();

    // Findings of the given categories (all when none), sorted and without overlaps.
    static std::vector<PrivacyFilterFinding> detectFindings(
        const QString& text, const std::optional<QSet<PrivacyFilterCategory>>& categories = std::nullopt);
    // The text with each finding replaced by its category's placeholder; findings that run past the
    // end of the text are skipped.
    static QString redact(const QString& text, const std::vector<PrivacyFilterFinding>& findings);
    // Sorted by start (longer first on ties, stable otherwise); overlapping findings are folded into
    // the earlier one. Findings that only touch stay apart.
    static std::vector<PrivacyFilterFinding> mergeOverlapping(std::vector<PrivacyFilterFinding> findings);
};

} // namespace glimmerdeck
