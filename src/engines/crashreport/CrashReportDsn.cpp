#include "engines/crashreport/CrashReportDsn.h"

namespace glimmerdeck::crashreport {

std::optional<CrashReportDsn> CrashReportDsn::parse(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    if (url.userName().isEmpty() || url.host().isEmpty()) return std::nullopt;
    QString project = url.path();
    if (project.startsWith(QLatin1Char('/'))) project.remove(0, 1);
    if (project.endsWith(QLatin1Char('/'))) project.chop(1);
    if (project.isEmpty() || project.contains(QLatin1Char('/'))) return std::nullopt;

    QUrl endpoint;
    endpoint.setScheme(scheme);
    endpoint.setHost(url.host());
    endpoint.setPort(url.port());
    endpoint.setPath(QStringLiteral("/api/") + project + QStringLiteral("/events"));
    return CrashReportDsn{url.userName(), project, endpoint};
}

} // namespace glimmerdeck::crashreport
