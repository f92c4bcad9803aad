/*
 * Finds personal and secret data in text by running a table of regular expressions, and replaces
 * the hits with placeholders. detectFindings collects the raw matches, and mergeOverlapping turns
 * them into a sorted list without overlaps, which redact needs because it edits the text range by
 * range. Offsets count UTF-16 code units throughout, the unit QString indexes by. The raw category
 * names serve both the JSON form and the placeholders, so changing one changes both.
 */
#include "logging/PrivacyFilterService.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace glimmerdeck {

namespace {

struct Detector {
    QRegularExpression regex; // invalid when the pattern did not compile: the entry is skipped
    PrivacyFilterCategory category;
};

// Unicode properties make \d, \s, \w and \b behave as in ICU, so offsets and matches agree with
// the platform expressions the patterns were written for.
constexpr auto kBase = QRegularExpression::UseUnicodePropertiesOption;
// Under this option [A-Z] matches lower case too, which is how the email pattern accepts ordinary
// addresses. The token-prefix entry uses kBase instead, so "AKIA" counts in capitals only.
constexpr auto kCaseless = QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption;

// Builds the table on the first call and returns the same one afterwards; C++ runs the initialiser
// of a local static once even when threads race to it. Entry order matters: when two patterns
// match exactly the same range, the earlier entry's finding comes first in the merge and its
// category wins.
const std::vector<Detector>& detectors() {
    static const std::vector<Detector> table = [] {
        struct Entry {
            const char16_t* pattern;
            PrivacyFilterCategory category;
            QRegularExpression::PatternOptions options;
        };
        using C = PrivacyFilterCategory;
        const std::array<Entry, 10> entries{{
            {uR"(\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b)", C::email, kCaseless},
            {uR"((?i)\b(?:https?://|www\.)[^\s<>"']+)", C::url, kCaseless},
            {uR"((?<!\d)(?:\+1\d{10}\b|(?:\+1[\s.-]?)?(?:\(\d{3}\)\s?|\d{3}[\s.-])\d{3}[\s.-]?\d{4}\b))", C::phone,
             kCaseless},
            {uR"(\b\d{3}-\d{2}-\d{4}\b)", C::account, kCaseless},
            {uR"(\b(?:\d[ -]*?){13,19}\b)", C::account, kCaseless},
            // Published token prefixes: AI-service secret keys, code-hosting tokens (five classic kinds
            // and fine-grained), chat-workspace tokens, cloud access-key ids (long-term and temporary).
            {uR"(\b(?:sk[-_]|ghp_|gho_|ghu_|ghs_|ghr_|github_pat_|xox[baprs][-_]|AKIA|ASIA)[A-Za-z0-9_-]{12,}\b)",
             C::secret, kBase},
            {uR"((?i)\b(?:api[_ -]?key|secret|token|password|passwd|pwd)\s*[:=]\s*["']?[^"'\s,;]{6,})", C::secret,
             kCaseless},
            {uR"(\b\d{1,5}\s+[A-Za-z0-9.'-]+(?:\s+[A-Za-z0-9.'-]+){0,4}\s+(?:Street|Avenue|Boulevard|Road|Lane|St|Ave|Blvd|Rd|Ln)\b\.?)",
             C::address, kCaseless},
            {uR"((?i)\b(?:dob|date of birth|birthdate|birthday)\s*[:=]?\s*(\d{1,2}[/-]\d{1,2}[/-]\d{2,4}|\d{4}-\d{2}-\d{2}|(?:(?:Jan(?:uary)?|Feb(?:ruary)?|Mar(?:ch)?|Apr(?:il)?|May|Jun(?:e)?|Jul(?:y)?|Aug(?:ust)?|Sep(?:t(?:ember)?)?|Oct(?:ober)?|Nov(?:ember)?|Dec(?:ember)?)\s+\d{1,2},\s+\d{4}))\b)",
             C::date, kCaseless},
            {uR"((?i)\b(?:name|full name|customer|patient|student|account holder)\s*[:=]\s*[A-Z][a-z]+(?:\s+[A-Z][a-z]+){1,3}\b)",
             C::person, kCaseless},
        }};
        std::vector<Detector> out;
        out.reserve(entries.size());
        for (const auto& entry : entries) {
            QRegularExpression regex(QString::fromUtf16(entry.pattern), entry.options);
            // Compiles the pattern now, while the table is built, instead of during the first
            // search.
            regex.optimize();
            out.push_back({std::move(regex), entry.category});
        }
        return out;
    }();
    return table;
}

} // namespace

QString rawValue(PrivacyFilterCategory category) {
    switch (category) {
    case PrivacyFilterCategory::email: return QStringLiteral("email");
    case PrivacyFilterCategory::phone: return QStringLiteral("phone");
    case PrivacyFilterCategory::url: return QStringLiteral("url");
    case PrivacyFilterCategory::address: return QStringLiteral("address");
    case PrivacyFilterCategory::date: return QStringLiteral("date");
    case PrivacyFilterCategory::account: return QStringLiteral("account");
    case PrivacyFilterCategory::secret: return QStringLiteral("secret");
    case PrivacyFilterCategory::person: return QStringLiteral("person");
    }
    return {};
}

// Inverts rawValue by trying each category, so the two cannot drift apart in spelling. The match
// is exact: "Email" gives nullopt. A new enumerator has to be added to this list as well, or its
// own raw value would not parse.
std::optional<PrivacyFilterCategory> privacyFilterCategoryFromRawValue(QStringView raw) {
    for (auto c : {PrivacyFilterCategory::email, PrivacyFilterCategory::phone, PrivacyFilterCategory::url,
                   PrivacyFilterCategory::address, PrivacyFilterCategory::date, PrivacyFilterCategory::account,
                   PrivacyFilterCategory::secret, PrivacyFilterCategory::person}) {
        if (raw == rawValue(c)) return c;
    }
    return std::nullopt;
}

QString placeholder(PrivacyFilterCategory category) {
    return QStringLiteral("[PII_") + rawValue(category).toUpper() + QLatin1Char(']');
}

QByteArray toJson(const PrivacyFilterFinding& finding) {
    QJsonObject object{{QStringLiteral("category"), rawValue(finding.category)},
                       {QStringLiteral("startUTF16Offset"), static_cast<qint64>(finding.startUTF16Offset)},
                       {QStringLiteral("lengthUTF16"), static_cast<qint64>(finding.lengthUTF16)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Rejects anything but an object with a known category and two numbers; extra keys are ignored.
// Ranges are not checked against a text here, since none is at hand; redact does that for each
// finding.
std::optional<PrivacyFilterFinding> privacyFilterFindingFromJson(const QByteArray& json) {
    const auto doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) return std::nullopt;
    const auto object = doc.object();
    const auto category = object.value(QStringLiteral("category"));
    const auto start = object.value(QStringLiteral("startUTF16Offset"));
    const auto length = object.value(QStringLiteral("lengthUTF16"));
    if (!category.isString() || !start.isDouble() || !length.isDouble()) return std::nullopt;
    const auto parsed = privacyFilterCategoryFromRawValue(category.toString());
    if (!parsed) return std::nullopt;
    return PrivacyFilterFinding{*parsed, start.toInteger(), length.toInteger()};
}

const QSet<PrivacyFilterCategory>& PrivacyFilterService::credentialCategories() {
    static const QSet<PrivacyFilterCategory> set{PrivacyFilterCategory::secret, PrivacyFilterCategory::account};
    return set;
}

const QSet<PrivacyFilterCategory>& PrivacyFilterService::sensitiveQueryCategories() {
    static const QSet<PrivacyFilterCategory> set{PrivacyFilterCategory::email, PrivacyFilterCategory::phone,
                                                 PrivacyFilterCategory::url, PrivacyFilterCategory::account,
                                                 PrivacyFilterCategory::secret};
    return set;
}

// No category set means the whole table runs, while an empty set means nothing runs and the result
// is empty.
std::vector<PrivacyFilterFinding> PrivacyFilterService::detectFindings(
    const QString& text, const std::optional<QSet<PrivacyFilterCategory>>& categories) {
    std::vector<PrivacyFilterFinding> findings;
    if (text.isEmpty()) return findings;
    for (const auto& detector : detectors()) {
        if (categories && !categories->contains(detector.category)) continue;
        if (!detector.regex.isValid()) continue;
        auto it = detector.regex.globalMatch(text);
        while (it.hasNext()) {
            const auto match = it.next();
            // Group 0 is the whole match, label included: in "password: abcdef" the finding starts
            // at 0 with length 16, so redact leaves just "[PII_SECRET]".
            findings.push_back({detector.category, match.capturedStart(0), match.capturedLength(0)});
        }
    }
    return mergeOverlapping(std::move(findings));
}

std::vector<PrivacyFilterFinding> PrivacyFilterService::mergeOverlapping(std::vector<PrivacyFilterFinding> findings) {
    // Putting the longer range first on equal starts lets the wider finding supply the category,
    // and a stable sort keeps table order for identical ranges.
    std::stable_sort(findings.begin(), findings.end(), [](const auto& a, const auto& b) {
        if (a.startUTF16Offset != b.startUTF16Offset) return a.startUTF16Offset < b.startUTF16Offset;
        return a.lengthUTF16 > b.lengthUTF16;
    });
    std::vector<PrivacyFilterFinding> merged;
    merged.reserve(findings.size());
    for (const auto& finding : findings) {
        if (!merged.empty()) {
            auto& last = merged.back();
            const auto lastEnd = last.startUTF16Offset + last.lengthUTF16;
            // Compares with the end of the already grown range, so chains fold together. With 0-10
            // and 5-15, the start 5 is below 10 and the length grows to 15; a next finding at 15
            // is not below 15 and stays separate.
            if (finding.startUTF16Offset < lastEnd) {
                const auto end = finding.startUTF16Offset + finding.lengthUTF16;
                if (end > lastEnd) last.lengthUTF16 = end - last.startUTF16Offset;
                continue;
            }
        }
        merged.push_back(finding);
    }
    return merged;
}

QString PrivacyFilterService::redact(const QString& text, const std::vector<PrivacyFilterFinding>& findings) {
    if (findings.empty()) return text;
    auto ordered = findings;
    // Works from the end of the text backwards. A placeholder rarely has the length of what it
    // replaces, so an edit shifts what follows it but leaves earlier offsets valid: with findings
    // at 5 and 20, replacing at 20 first keeps 5 correct. Overlapping findings would cut into a
    // placeholder already written, so merge them beforehand.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.startUTF16Offset > b.startUTF16Offset; });
    QString out = text;
    for (const auto& finding : ordered) {
        if (finding.startUTF16Offset < 0 || finding.lengthUTF16 < 0) continue;
        if (finding.startUTF16Offset + finding.lengthUTF16 > out.size()) continue;
        out.replace(finding.startUTF16Offset, finding.lengthUTF16, placeholder(finding.category));
    }
    return out;
}

} // namespace glimmerdeck
