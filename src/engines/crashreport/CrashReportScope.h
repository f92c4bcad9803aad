#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace glimmerdeck::crashreport {

// What a report carries besides its error: tags and an optional grouping fingerprint. The client
// keeps one global scope; each capture works on a copy of it that its callback may adjust.
class CrashReportScope {
public:
    void setTag(const QString& key, const QString& value) { m_tags.insert(key, value); }
    void removeTag(const QString& key) { m_tags.remove(key); }
    // An empty fingerprint leaves grouping to the receiving service's default rules.
    void setFingerprint(const QStringList& fingerprint) { m_fingerprint = fingerprint; }

    const QMap<QString, QString>& tags() const { return m_tags; }
    const QStringList& fingerprint() const { return m_fingerprint; }

private:
    QMap<QString, QString> m_tags;
    QStringList m_fingerprint;
};

} // namespace glimmerdeck::crashreport
