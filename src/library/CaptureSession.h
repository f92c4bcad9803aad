#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace glimmerdeck::library {

// Screenshots taken together, grouped by capture time.
struct CaptureSession {
    struct Member {
        QString assetId;
        QDateTime date;
        friend bool operator==(const Member&, const Member&) = default;
    };

    QList<Member> members;

    // The asset id of the first member; "" without members.
    QString id() const { return members.isEmpty() ? QString() : members.first().assetId; }

    // Every member except those with this asset id, in order.
    QList<Member> membersExcluding(const QString& assetId) const;

    friend bool operator==(const CaptureSession&, const CaptureSession&) = default;
};

} // namespace glimmerdeck::library
