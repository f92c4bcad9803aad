/*
 * Parses a strict timestamp, date and time joined by T with an optional fraction and a required
 * zone, into a UTC instant. A cursor moves through the text from left to right, and the first
 * piece that does not fit ends the parse with no value. The fields are first read as plain digits;
 * whether they form a real date and time is decided once the whole text is consumed.
 */
#include "assistant/InternetDateTime.h"

namespace glimmerdeck::assistant {

namespace {

// Reads fixed-width ASCII digits; QChar::isDigit would also take other scripts' digits.
class Cursor {
public:
    explicit Cursor(QStringView text) : m_text(text) {}

    // Either reads exactly `count` digits or leaves the position unchanged and returns nothing.
    // The callers ask for at most four digits, so the value cannot overflow.
    std::optional<int> digits(qsizetype count) {
        if (m_position + count > m_text.size()) return std::nullopt;
        int value = 0;
        for (qsizetype i = 0; i < count; ++i) {
            const char16_t c = m_text[m_position + i].unicode();
            if (c < u'0' || c > u'9') return std::nullopt;
            value = value * 10 + (c - u'0');
        }
        m_position += count;
        return value;
    }

    // Moves only on a match, which lets the parser also use it to test for optional or alternative
    // parts such as the fraction's dot or the Z.
    bool skip(char16_t expected) {
        if (m_position >= m_text.size() || m_text[m_position].unicode() != expected) return false;
        ++m_position;
        return true;
    }

    // The next character without consuming it, or 0 at the end.
    char16_t peek() const { return m_position < m_text.size() ? m_text[m_position].unicode() : 0; }
    // Does not check the end; call it only after peek() has shown a character. The 0 that peek()
    // gives at the end is neither a digit nor a sign, so the callers stop there.
    void advance() { ++m_position; }
    bool atEnd() const { return m_position == m_text.size(); }

private:
    QStringView m_text;
    qsizetype m_position = 0;
};

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

} // namespace

std::optional<QDateTime> parseInternetDateTime(QStringView text) {
    Cursor cursor(text);
    const std::optional<int> year = cursor.digits(4);
    if (!year || !cursor.skip(u'-')) return std::nullopt;
    const std::optional<int> month = cursor.digits(2);
    if (!month || !cursor.skip(u'-')) return std::nullopt;
    const std::optional<int> day = cursor.digits(2);
    if (!day || !cursor.skip(u'T')) return std::nullopt;
    const std::optional<int> hour = cursor.digits(2);
    if (!hour || !cursor.skip(u':')) return std::nullopt;
    const std::optional<int> minute = cursor.digits(2);
    if (!minute || !cursor.skip(u':')) return std::nullopt;
    const std::optional<int> second = cursor.digits(2);
    if (!second) return std::nullopt;

    int millisecond = 0;
    if (cursor.skip(u'.')) {
        // At least one digit; the first three give the milliseconds.
        if (!isDigit(cursor.peek())) return std::nullopt;
        // ".7" gives 700 and ".1239" gives 123: after the third digit the scale is 0, so further
        // digits are consumed but add nothing, and the fraction is cut, not rounded.
        for (int scale = 100; isDigit(cursor.peek()); scale /= 10) {
            millisecond += (cursor.peek() - u'0') * scale;
            cursor.advance();
        }
    }

    int offsetSeconds = 0;
    // Without a Z a numeric offset must follow; a text that ends here has no sign to peek at and
    // is refused.
    if (!cursor.skip(u'Z')) {
        const char16_t sign = cursor.peek();
        if (sign != u'+' && sign != u'-') return std::nullopt;
        cursor.advance();
        const std::optional<int> offsetHours = cursor.digits(2);
        if (!offsetHours || !cursor.skip(u':')) return std::nullopt;
        const std::optional<int> offsetMinutes = cursor.digits(2);
        if (!offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
        offsetSeconds = (sign == u'+' ? 1 : -1) * (*offsetHours * 3600 + *offsetMinutes * 60);
    }
    // Refuses trailing characters, even a space.
    if (!cursor.atEnd()) return std::nullopt;

    // QDate and QTime refuse month 13, 30 February, 24:00 and second 60.
    const QDate date(*year, *month, *day);
    const QTime time(*hour, *minute, *second, millisecond);
    // This also refuses year 0000, which passes as digits but does not exist in QDate.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    // The fields are local to the offset, so the offset is subtracted to reach UTC: 09:30:00+02:00
    // has an offset of 7200 seconds and becomes 07:30:00. The date moves along when the shift
    // crosses midnight.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

} // namespace glimmerdeck::assistant
