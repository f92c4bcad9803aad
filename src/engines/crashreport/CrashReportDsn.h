#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace glimmerdeck::crashreport {

// The ingestion address of a reporting project: scheme://<public key>@<host>[:port]/<project>.
// Reports of the project are posted to scheme://<host>[:port]/api/<project>/events.
struct CrashReportDsn {
    QString publicKey;
    QString projectId;
    QUrl eventsEndpoint;

    // None unless the scheme is http or https and key, host and a single project segment are present.
    static std::optional<CrashReportDsn> parse(const QString& text);
};

} // namespace glimmerdeck::crashreport
