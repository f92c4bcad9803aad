/*
 * Builds a filtered copy of a session's member list; an id that matches no member gives the whole
 * list.
 */
#include "library/CaptureSession.h"

namespace glimmerdeck::library {

QList<CaptureSession::Member> CaptureSession::membersExcluding(const QString& assetId) const {
    QList<Member> result;
    for (const auto& m : members) {
        if (m.assetId != assetId) result.append(m);
    }
    return result;
}

} // namespace glimmerdeck::library
