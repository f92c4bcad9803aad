#pragma once

#include "platform/dates/CalendarLocale.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace glimmerdeck::platform {

// The month names a locale writes dates with, in the forms a reader may type them, plus the English
// ones, which are understood in every locale.
class MonthNames {
public:
    static MonthNames of(const CalendarLocale& calendar);

    // The locale's full names (format form), January first.
    const QStringList& fullNames() const { return m_lists[0]; }
    // The locale's full, short, standalone full and standalone short names, then the full and short
    // names of en_US_POSIX; each list January first.
    const std::array<QStringList, 6>& lists() const { return m_lists; }

    // The month (0 = January) that `text` names in any of the lists. Spaces, line breaks and
    // punctuation around the text and around each name are ignored, and both compare folded (see
    // fold). The lowest month wins, whichever list names it. Nothing for an empty text, for a locale
    // without exactly twelve full names, or when no name matches.
    std::optional<int> indexOf(const QString& text) const;

    // Case- and diacritic-insensitive form of a text under a locale: case folding (with the Turkic
    // dotted and dotless i in Turkish and Azeri), canonical decomposition, combining marks dropped.
    static QString fold(const QString& text, const QString& localeId);

private:
    static MonthNames read(const CalendarLocale& calendar);

    QString m_localeId;
    std::array<QStringList, 6> m_lists;
    QHash<QString, int> m_monthByFoldedName; // the lowest month of every folded, trimmed name
};

} // namespace glimmerdeck::platform
