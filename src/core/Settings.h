#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

class QSettings;

namespace glimmerdeck {

// The app's user defaults: an INI file (organization "qvx", application "Glimmerdeck") whose keys
// are kept verbatim. Thread-safe. A getter answers nothing when the key is absent or its value does
// not read as the asked type.
class Settings {
public:
    // The user's settings file: $XDG_CONFIG_HOME/qvx/Glimmerdeck.ini.
    Settings();
    // Settings kept in `iniFilePath` (tests give each object its own file).
    explicit Settings(const QString& iniFilePath);
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> intValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
    std::optional<QStringList> stringListValue(const QString& key) const;
    // A list of data blobs; nothing when any element is no blob.
    std::optional<QList<QByteArray>> dataListValue(const QString& key) const;
    std::optional<QDateTime> dateValue(const QString& key) const;
    // A map stored whole under one key, its values keeping their types; its keys may hold "/".
    std::optional<QVariantMap> variantMapValue(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setInt(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setData(const QString& key, const QByteArray& value);
    void setStringList(const QString& key, const QStringList& value);
    void setDataList(const QString& key, const QList<QByteArray>& value);
    void setDate(const QString& key, const QDateTime& value);
    void setVariantMap(const QString& key, const QVariantMap& value);

    bool contains(const QString& key) const;
    void remove(const QString& key);
    QStringList allKeys() const;
    // Removes the whole domain.
    void clear();
    // Writes pending changes to disk now (they are also written on destruction).
    void sync();

    QString fileName() const;

private:
    void setRaw(const QString& key, const QVariant& value);
    // The elements of a list stored by setTaggedList, tags kept; nothing when the value is no such list.
    std::optional<QStringList> taggedList(const QString& key) const;
    void setTaggedList(const QString& key, const QStringList& tagged);
    std::optional<QVariant> raw(const QString& key) const;

    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace glimmerdeck
