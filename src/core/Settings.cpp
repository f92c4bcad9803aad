/*
 * Reads and writes typed values in an INI-backed QSettings. Setters for scalars, dates and lists
 * turn values into text with a two-character type tag and pass it to setRaw(); the getters fetch
 * through raw(), strip the tag they expect and parse the rest, so what setInt() wrote reads as
 * nothing through stringValue(). Byte arrays and maps carry no tag and are recognised by their
 * QVariant type. Access to m_settings is under m_mutex, which is not recursive, so a method
 * holding it must not call another that locks.
 */
#include "core/Settings.h"

#include "core/AppPaths.h"

#include <QSettings>

namespace glimmerdeck {

namespace {
// Values are stored with a type tag so that a string "1" and an integer 1 stay distinct after the
// INI round trip, which otherwise turns every scalar into text.
constexpr auto kBoolTag = "b:";
constexpr auto kIntTag = "i:";
constexpr auto kDoubleTag = "d:";
constexpr auto kStringTag = "s:";
constexpr auto kDateTag = "t:";
constexpr auto kDataTag = "x:"; // list elements only: base64
// Carries no tag, so it cannot be confused with a stored element, which has one.
const QString kEmptyList = QStringLiteral("@EmptyList");

// With "i:42", kIntTag gives "42" and kStringTag gives nothing. A bare "s:" gives an empty string,
// which is still a present value.
std::optional<QString> untag(const QVariant& v, const char* tag) {
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    const QString s = v.toString();
    const QLatin1StringView prefix(tag);
    if (!s.startsWith(prefix)) return std::nullopt;
    return s.mid(prefix.size());
}
} // namespace

Settings::Settings()
    : Settings(AppPaths::fromEnvironment().configHome() + QStringLiteral("/qvx/Glimmerdeck.ini")) {}

Settings::Settings(const QString& iniFilePath)
    : m_settings(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat)) {}

Settings::~Settings() = default;

std::optional<QVariant> Settings::raw(const QString& key) const {
    std::lock_guard lock(m_mutex);
    // Checked and read under one lock, so no other thread can remove the key in between.
    if (!m_settings->contains(key)) return std::nullopt;
    return m_settings->value(key);
}

void Settings::setRaw(const QString& key, const QVariant& value) {
    std::lock_guard lock(m_mutex);
    m_settings->setValue(key, value);
}

std::optional<bool> Settings::boolValue(const QString& key) const {
    auto v = raw(key);
    if (!v) return std::nullopt;
    auto s = untag(*v, kBoolTag);
    if (!s) return std::nullopt;
    // Only the exact words setBool() writes count: "b:1" or "b:True" reads as nothing, not as
    // false.
    if (*s == QLatin1String("true")) return true;
    if (*s == QLatin1String("false")) return false;
    return std::nullopt;
}

std::optional<qint64> Settings::intValue(const QString& key) const {
    auto v = raw(key);
    if (!v) return std::nullopt;
    auto s = untag(*v, kIntTag);
    if (!s) return std::nullopt;
    bool ok = false;
    const qint64 n = s->toLongLong(&ok);
    // toLongLong() clears ok on overflow and on stray characters, so "i:12x" yields nothing
    // instead of 0.
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<double> Settings::doubleValue(const QString& key) const {
    auto v = raw(key);
    if (!v) return std::nullopt;
    auto s = untag(*v, kDoubleTag);
    if (!s) return std::nullopt;
    bool ok = false;
    const double d = s->toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

std::optional<QString> Settings::stringValue(const QString& key) const {
    auto v = raw(key);
    if (!v) return std::nullopt;
    return untag(*v, kStringTag);
}

std::optional<QByteArray> Settings::dataValue(const QString& key) const {
    auto v = raw(key);
    // The INI format marks byte arrays as such, so the type check does the work of a tag here.
    if (!v || v->typeId() != QMetaType::QByteArray) return std::nullopt;
    return v->toByteArray();
}

// QSettings reads a one-element list back as a plain string, and an empty one as nothing: lists are
// stored tagged per element, the empty list as a marker.
std::optional<QStringList> Settings::taggedList(const QString& key) const {
    auto v = raw(key);
    if (!v) return std::nullopt;
    QStringList tagged;
    // A plain string is wrapped back into a list of one. Since setString() uses the same tag as
    // list elements, a value it wrote also reads as a one-element string list.
    if (v->typeId() == QMetaType::QStringList) tagged = v->toStringList();
    else if (v->typeId() == QMetaType::QString) tagged = QStringList{v->toString()};
    else return std::nullopt;
    // Must come before the callers untag the elements: the marker has no tag, so an empty list
    // would otherwise read as nothing.
    if (tagged == QStringList{kEmptyList}) return QStringList{};
    return tagged;
}

std::optional<QStringList> Settings::stringListValue(const QString& key) const {
    auto tagged = taggedList(key);
    if (!tagged) return std::nullopt;
    QStringList out;
    for (const auto& item : *tagged) {
        auto s = untag(item, kStringTag);
        // One element with another tag rejects the whole list, so a caller never gets a silently
        // shortened one.
        if (!s) return std::nullopt;
        out.append(*s);
    }
    return out;
}

std::optional<QList<QByteArray>> Settings::dataListValue(const QString& key) const {
    auto tagged = taggedList(key);
    if (!tagged) return std::nullopt;
    QList<QByteArray> out;
    for (const auto& item : *tagged) {
        auto s = untag(item, kDataTag);
        if (!s) return std::nullopt;
        // Without the abort option Qt skips invalid characters and returns whatever bytes remain,
        // so damaged text would pass for data.
        auto decoded = QByteArray::fromBase64Encoding(s->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        out.append(*decoded);
    }
    return out;
}

std::optional<QDateTime> Settings::dateValue(const QString& key) const {
    auto v = raw(key);
    if (!v) return std::nullopt;
    auto s = untag(*v, kDateTag);
    if (!s) return std::nullopt;
    // The text ends in "Z", so the result is in UTC: the instant survives to the millisecond, the
    // original time zone does not.
    const auto date = QDateTime::fromString(*s, Qt::ISODateWithMs);
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

std::optional<QVariantMap> Settings::variantMapValue(const QString& key) const {
    auto v = raw(key);
    if (!v || v->typeId() != QMetaType::QVariantMap) return std::nullopt;
    return v->toMap();
}

void Settings::setBool(const QString& key, bool value) {
    // The outer QString makes the variant hold a string, the only type untag() accepts.
    setRaw(key, QString(QLatin1String(kBoolTag) + (value ? QLatin1String("true") : QLatin1String("false"))));
}

void Settings::setInt(const QString& key, qint64 value) {
    setRaw(key, QString(QLatin1String(kIntTag) + QString::number(value)));
}

void Settings::setDouble(const QString& key, double value) {
    // Writes the fewest digits that parse back to the same double: 0.1234567 stays whole, where
    // the default six digits would give 0.123457.
    setRaw(key, QString(QLatin1String(kDoubleTag) + QString::number(value, 'g', QLocale::FloatingPointShortest)));
}

void Settings::setString(const QString& key, const QString& value) {
    setRaw(key, QString(QLatin1String(kStringTag) + value));
}

void Settings::setData(const QString& key, const QByteArray& value) { setRaw(key, value); }

void Settings::setTaggedList(const QString& key, const QStringList& tagged) {
    setRaw(key, tagged.isEmpty() ? QStringList{kEmptyList} : tagged);
}

void Settings::setStringList(const QString& key, const QStringList& value) {
    QStringList tagged;
    tagged.reserve(value.size());
    // A list holding one empty string becomes {"s:"}, so it stays distinct from the empty list.
    for (const auto& item : value) tagged.append(QLatin1String(kStringTag) + item);
    setTaggedList(key, tagged);
}

void Settings::setDataList(const QString& key, const QList<QByteArray>& value) {
    QStringList tagged;
    tagged.reserve(value.size());
    // Base64 is plain ASCII, so any bytes, zeros included, survive being stored as text.
    for (const auto& item : value) tagged.append(QLatin1String(kDataTag) + QString::fromLatin1(item.toBase64()));
    setTaggedList(key, tagged);
}

void Settings::setDate(const QString& key, const QDateTime& value) {
    // Noon at +02:00 is stored with the time 10:00:00.000Z. An invalid date leaves just the tag,
    // which dateValue() reads as nothing.
    setRaw(key, QString(QLatin1String(kDateTag) + value.toUTC().toString(Qt::ISODateWithMs)));
}

// The INI format keeps a map as one serialised value, so the keys inside it are never read as groups.
void Settings::setVariantMap(const QString& key, const QVariantMap& value) { setRaw(key, value); }

bool Settings::contains(const QString& key) const {
    std::lock_guard lock(m_mutex);
    return m_settings->contains(key);
}

void Settings::remove(const QString& key) {
    std::lock_guard lock(m_mutex);
    // QSettings also removes the keys below this one: removing "a" takes "a/b" with it.
    m_settings->remove(key);
}

QStringList Settings::allKeys() const {
    std::lock_guard lock(m_mutex);
    return m_settings->allKeys();
}

void Settings::clear() {
    std::lock_guard lock(m_mutex);
    m_settings->clear();
    // Pushes the emptied state to disk at once instead of at some later write.
    m_settings->sync();
}

void Settings::sync() {
    std::lock_guard lock(m_mutex);
    // Besides writing, this picks up changes other processes have made to the file.
    m_settings->sync();
}

QString Settings::fileName() const {
    std::lock_guard lock(m_mutex);
    return m_settings->fileName();
}

} // namespace glimmerdeck
