/*
 * Builds a lookup from folded month names to month indexes and caches one instance per locale and
 * time zone. Names and queries pass through the same trimming and folding, so a change to either
 * step applies to both sides and keeps them comparable. Lookups after that are a single hash
 * access.
 */
#include "platform/dates/MonthNames.h"

#include "platform/dates/IcuConversions.h"

#include <unicode/dtfmtsym.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <mutex>

namespace glimmerdeck::platform {

namespace {

using Symbols = icu::DateFormatSymbols;

// Copies the names, since the array ICU returns belongs to `symbols`.
QStringList monthList(const Symbols& symbols, Symbols::DtContextType context, Symbols::DtWidthType width) {
    int32_t count = 0;
    const icu::UnicodeString* names = symbols.getMonths(count, context, width);
    QStringList result;
    result.reserve(count);
    for (int32_t i = 0; i < count; ++i) result.append(toQString(names[i]));
    return result;
}

// Strips only the ends, so "Sept." becomes "Sept" while punctuation inside a name stays.
QString trimmedOfSpaceAndPunctuation(const QString& text) {
    const auto ignorable = [](QChar c) { return c.isSpace() || c.isPunct(); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && ignorable(text[begin])) ++begin;
    while (end > begin && ignorable(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

} // namespace

MonthNames MonthNames::of(const CalendarLocale& calendar) {
    // Reading the names from the locale data costs far more than any use of them (a date query reads
    // them several times), and the data does not change while the app runs: read once per calendar.
    static std::mutex mutex;
    static QHash<QString, MonthNames> byCalendar;
    // The line break keeps the two ids apart, so different pairs cannot run together into the same
    // key.
    const QString key = calendar.localeId + QLatin1Char('\n') + calendar.timeZoneId;
    // Held while reading too, so simultaneous first calls for one calendar read its names once.
    const std::lock_guard lock(mutex);
    auto known = byCalendar.constFind(key);
    if (known == byCalendar.cend()) known = byCalendar.insert(key, read(calendar));
    // Returns a copy, made before the lock is released; a reference could dangle once a later
    // insert makes the hash grow.
    return *known;
}

MonthNames MonthNames::read(const CalendarLocale& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    const Symbols local(icuLocale(calendar), status);
    // ICU calls do nothing when handed a failed status, so a failure for the local names must not
    // carry over to the English ones.
    status = U_ZERO_ERROR;
    const Symbols english(icu::Locale("en_US_POSIX"), status);
    MonthNames names;
    names.m_localeId = calendar.localeId;
    names.m_lists = {
        monthList(local, Symbols::FORMAT, Symbols::WIDE),
        monthList(local, Symbols::FORMAT, Symbols::ABBREVIATED),
        monthList(local, Symbols::STANDALONE, Symbols::WIDE),
        monthList(local, Symbols::STANDALONE, Symbols::ABBREVIATED),
        monthList(english, Symbols::FORMAT, Symbols::WIDE),
        monthList(english, Symbols::FORMAT, Symbols::ABBREVIATED),
    };
    // Months in ascending order, so a name shared by two months keeps the lower one.
    for (int month = 0; month < 12; ++month) {
        for (const QStringList& list : names.m_lists) {
            // A list may hold fewer than twelve names, or none.
            if (month >= list.size()) continue;
            const QString key = fold(trimmedOfSpaceAndPunctuation(list[month]), names.m_localeId);
            // insert replaces an existing value, so the month already stored is looked up and
            // written back. If months 2 and 4 shared a name, the second insert would store 2
            // again.
            if (!key.isEmpty()) names.m_monthByFoldedName.insert(key, names.m_monthByFoldedName.value(key, month));
        }
    }
    return names;
}

std::optional<int> MonthNames::indexOf(const QString& text) const {
    if (fullNames().size() != 12) return std::nullopt;
    const auto it = m_monthByFoldedName.constFind(fold(trimmedOfSpaceAndPunctuation(text), m_localeId));
    if (it == m_monthByFoldedName.constEnd()) return std::nullopt;
    return it.value();
}

QString MonthNames::fold(const QString& text, const QString& localeId) {
    // Takes the language from either id style: "tr_TR" and "tr-TR" both give "tr".
    const QString language = localeId.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0);
    const bool turkic = language == QLatin1String("tr") || language == QLatin1String("az");
    icu::UnicodeString folded = toUnicodeString(text);
    folded.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    // Without the normalizer the text is still case-folded but keeps its diacritics.
    if (U_FAILURE(status)) return toQString(folded);
    const icu::UnicodeString decomposed = nfd->normalize(folded, status);
    icu::UnicodeString unmarked;
    // Steps by code point so that surrogate pairs stay whole. "März" decomposes to "a" plus a
    // combining diaeresis, which is dropped, leaving "marz".
    for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) unmarked.append(c);
    }
    return toQString(unmarked);
}

} // namespace glimmerdeck::platform
