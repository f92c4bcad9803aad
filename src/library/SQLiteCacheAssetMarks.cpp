/*
 * Maintains the marks by which assets are recognised: fingerprints, the duplicate signatures
 * derived from them, and the hidden flag. recordFingerprint stores a content fingerprint, a
 * presence marker keyed by the asset id, and a signature if one can be derived. Readers that need
 * image content filter the markers out with kPresenceMarkerPattern. Signatures missing for older
 * rows are filled in by ensureDuplicateSignature for one asset or loadFingerprintIndex for all,
 * and each signature change is announced after it is written.
 */
#include "library/AppNotifications.h"
#include "library/AssetFingerprints.h"
#include "library/SQLiteCacheService.h"

#include "core/SQLiteTransaction.h"

#include <QList>

namespace glimmerdeck::library {

namespace {

// Accepts an optional sign and ASCII digits with a value of at least 1. The scan comes first
// because toLongLong alone would also take surrounding whitespace. "0640" gives 640; "-5" passes
// the scan but fails the range test; a lone sign, "0" and a number too large for 64 bits give
// nullopt.
std::optional<qlonglong> positiveDecimal(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    QString digits = text;
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) {
        if (digits.size() == 1) return std::nullopt;
    }
    for (qsizetype i = (digits[0] == QLatin1Char('+') || digits[0] == QLatin1Char('-')) ? 1 : 0; i < digits.size(); ++i) {
        if (digits[i] < QLatin1Char('0') || digits[i] > QLatin1Char('9')) return std::nullopt;
    }
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok);
    if (!ok || value < 1) return std::nullopt;
    return value;
}

} // namespace

// Derives the key from the id alone, so it can be recomputed at any time to replace or delete the
// marker. Base64 output is plain ASCII, which makes the Latin-1 conversion lossless.
QString presenceMarkerFingerprint(const QString& assetId) {
    return kPresenceMarkerPrefix + QString::fromLatin1(assetId.toUtf8().toBase64());
}

// Reduces a fingerprint to "WIDTHxHEIGHT_hash", so images of equal size and hash compare equal
// whatever else the fingerprint contains. "img/0640x480_ABCDEF0123456789" splits at "_", the hash
// is lowercased, "img/" is dropped and 0640 is read as 640, giving "640x480_abcdef0123456789".
// Without a 16-digit hex hash at the end or a size before it, the result is nullopt.
std::optional<QString> duplicateSignature(const QString& fingerprint) {
    const QStringList segments = fingerprint.split(QLatin1Char('_'), Qt::KeepEmptyParts);
    // Splitting with KeepEmptyParts yields at least one segment, so last() is valid even for an
    // empty fingerprint.
    const QString hash = segments.last().toLower();
    if (hash.size() != 16) return std::nullopt;
    for (const QChar c : hash) {
        if (!QStringLiteral("0123456789abcdef").contains(c)) return std::nullopt;
    }
    // Leaves out the last segment, which is the hash. The first segment that reads as a size wins.
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        QString component = segments[i];
        const QStringList slashParts = segments[i].split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!slashParts.isEmpty()) component = slashParts.last();
        // Empty parts are kept so that "x480" still splits in two and is then rejected for its
        // missing width; "1x2x3" has three parts and is skipped.
        const QStringList size = component.split(QLatin1Char('x'), Qt::KeepEmptyParts);
        if (size.size() != 2) continue;
        const auto width = positiveDecimal(size[0]);
        const auto height = positiveDecimal(size[1]);
        if (!width || !height) continue;
        return QStringLiteral("%1x%2_%3").arg(*width).arg(*height).arg(hash);
    }
    return std::nullopt;
}

// Expects an initialized store and opens no transaction. One asset may own several rows here, its
// marker among them.
void SQLiteCacheService::writeFingerprintRow(const QString& fingerprint, const QString& assetId, double now) {
    statement(QStringLiteral(
                  "    INSERT OR REPLACE INTO asset_fingerprints\n    (fingerprint, asset_id, created_at)\n    VALUES (?, ?, ?)"))
        .bind(1, fingerprint)
        .bind(2, assetId)
        .bind(3, now)
        .execute();
}

// Does not announce the change; the callers post the notification themselves once the row is
// written.
void SQLiteCacheService::writeSignatureRow(const QString& assetId, const QString& signature, double now) {
    statement(QStringLiteral(
                  "    INSERT OR REPLACE INTO asset_duplicate_signatures\n    (asset_id, signature, created_at)\n    VALUES (?, ?, ?)"))
        .bind(1, assetId)
        .bind(2, signature)
        .bind(3, now)
        .execute();
}

// The existence of a row is the flag, so hiding inserts and unhiding deletes. Hiding an asset
// again renews hidden_at, and unhiding one that is not hidden changes nothing.
QCoro::Task<> SQLiteCacheService::setAssetHidden(QString assetId, bool hidden) {
    return perform([this, assetId = std::move(assetId), hidden] {
        ensureInitializedOnStore();
        auto write = statement(hidden ? QStringLiteral("INSERT OR REPLACE INTO hidden_assets (asset_id, hidden_at) VALUES (?, ?)")
                                      : QStringLiteral("DELETE FROM hidden_assets WHERE asset_id = ?"));
        write.bind(1, assetId);
        // Only the INSERT has a second parameter; the DELETE must not be given one.
        if (hidden) write.bind(2, nowSeconds());
        write.execute();
        logAppLifecycle(LogLevel::info, hidden ? QStringLiteral("SQLite: Asset %1 marked as hidden").arg(assetId)
                                               : QStringLiteral("SQLite: Asset %1 unhidden").arg(assetId));
    });
}

// An SQLite error while stepping is answered with false, so the asset counts as visible. Errors
// from initialization or from preparing the statement lie outside the try block and still reach
// the caller.
QCoro::Task<bool> SQLiteCacheService::isAssetHidden(QString assetId) {
    return perform([this, assetId = std::move(assetId)] {
        ensureInitializedOnStore();
        auto read = statement(QStringLiteral("SELECT 1 FROM hidden_assets WHERE asset_id = ? LIMIT 1"));
        read.bind(1, assetId);
        try {
            return read.step();
        } catch (const SQLiteResultError&) {
            return false;
        }
    });
}

// Writes the fingerprint, the presence marker and the signature in one transaction, so readers
// never see a new fingerprint beside the signature of an older one.
QCoro::Task<> SQLiteCacheService::recordFingerprint(QString fingerprint, QString assetId) {
    return perform([this, fingerprint = std::move(fingerprint), assetId = std::move(assetId)] {
        ensureInitializedOnStore();
        const double now = nowSeconds();
        {
            SQLiteTransaction transaction(connection(), SQLiteTransaction::Mode::immediate);
            for (const QString& key : {fingerprint, presenceMarkerFingerprint(assetId)}) writeFingerprintRow(key, assetId, now);
            if (const auto signature = duplicateSignature(fingerprint)) {
                writeSignatureRow(assetId, *signature, now);
            } else {
                // The new fingerprint yields no signature, so a stored one would describe earlier
                // content and could pair the asset with the wrong duplicates.
                statement(QStringLiteral("DELETE FROM asset_duplicate_signatures WHERE asset_id = ?")).bind(1, assetId).execute();
            }
            transaction.commit();
        }
        postAssetDuplicateSignatureDidChange(QStringList{assetId});
    });
}

// Answers true if a signature exists, if one was written now, or if the stored fingerprints yield
// none. False means that the asset has no content fingerprint or that something failed; exceptions
// do not leave this method.
QCoro::Task<bool> SQLiteCacheService::ensureDuplicateSignature(QString assetId) {
    return perform([this, assetId = std::move(assetId)] {
        try {
            ensureInitializedOnStore();
            {
                // The block ends this statement's life before the next read and the later write.
                auto exists = statement(QStringLiteral("SELECT 1 FROM asset_duplicate_signatures WHERE asset_id = ? LIMIT 1"));
                if (exists.bind(1, assetId).step()) return true;
            }
            QStringList fingerprints;
            {
                auto read = statement(
                    QStringLiteral("SELECT fingerprint\nFROM asset_fingerprints\nWHERE asset_id = ? AND fingerprint NOT LIKE ?"));
                read.bind(1, assetId).bind(2, kPresenceMarkerPattern);
                while (read.step()) {
                    if (!read.isNull(0)) fingerprints.append(read.text(0));
                }
            }
            if (fingerprints.isEmpty()) return false;
            // The first fingerprint that yields a signature is enough; the remaining ones are not
            // examined.
            for (const QString& fingerprint : std::as_const(fingerprints)) {
                const auto signature = duplicateSignature(fingerprint);
                if (!signature) continue;
                writeSignatureRow(assetId, *signature, nowSeconds());
                postAssetDuplicateSignatureDidChange(QStringList{assetId});
                return true;
            }
            return true;
        } catch (const std::exception&) {
            return false;
        }
    });
}

// Returns the assets that need no further fingerprint work and fills in missing signatures on the
// way. Say A has a usable fingerprint, B one without a size, and C only a marker, none with a
// signature: A gets one, and the result is A and B.
QCoro::Task<QSet<QString>> SQLiteCacheService::loadFingerprintIndex() {
    return perform([this] {
        ensureInitializedOnStore();
        QSet<QString> withFingerprints;
        {
            // Counts marker rows too, so an asset with nothing but a marker is in this set.
            auto read = statement(QStringLiteral("SELECT DISTINCT asset_id FROM asset_fingerprints"));
            withFingerprints = readTextSet(read);
        }
        QSet<QString> withSignatures;
        {
            auto read = statement(QStringLiteral("SELECT asset_id FROM asset_duplicate_signatures"));
            withSignatures = readTextSet(read);
        }
        QHash<QString, QStringList> contentByAsset;
        // QHash has no defined iteration order, so this list keeps the order in which assets were
        // first read.
        QStringList assetOrder;
        {
            auto read = statement(QStringLiteral("SELECT fingerprint, asset_id FROM asset_fingerprints WHERE fingerprint NOT LIKE ?"));
            read.bind(1, kPresenceMarkerPattern);
            while (read.step()) {
                if (read.isNull(0) || read.isNull(1)) continue;
                const QString asset = read.text(1);
                auto it = contentByAsset.find(asset);
                if (it == contentByAsset.end()) {
                    assetOrder.append(asset);
                    it = contentByAsset.insert(asset, {});
                }
                it->append(read.text(0));
            }
        }
        // Only reads that ended normally reach this point: a signature is never derived from half a read.
        QStringList changed;
        for (const QString& asset : std::as_const(assetOrder)) {
            if (withSignatures.contains(asset)) continue;
            for (const QString& fingerprint : contentByAsset.value(asset)) {
                const auto signature = duplicateSignature(fingerprint);
                if (!signature) continue;
                writeSignatureRow(asset, *signature, nowSeconds());
                changed.append(asset);
                break;
            }
            // Added even if no signature could be derived: asking again would give the same
            // answer, so the asset counts as handled.
            withSignatures.insert(asset);
        }
        if (!changed.isEmpty()) postAssetDuplicateSignatureDidChange(changed);
        return withFingerprints & withSignatures;
    });
}

// Returns the fingerprints of the given Photos assets without their last segment: "p_640x480_ff"
// becomes "p_640x480", and one without an underscore is skipped. A failure returns an empty set,
// never the part read so far.
QCoro::Task<QSet<QString>> SQLiteCacheService::loadPhotosMetadataFingerprints(QSet<QString> assetIds) {
    return perform([this, assetIds = std::move(assetIds)] {
        QSet<QString> result;
        if (assetIds.isEmpty()) return result;
        try {
            ensureInitializedOnStore();
            auto read = statement(QStringLiteral(
                "    SELECT fingerprint, asset_id\n    FROM asset_fingerprints\n    WHERE asset_id LIKE 'photos://%'\n"
                "        AND fingerprint NOT LIKE ?"));
            read.bind(1, kPresenceMarkerPattern);
            while (read.step()) {
                // Filtering in memory avoids binding one parameter per id, whose number SQLite
                // limits.
                if (read.isNull(0) || read.isNull(1) || !assetIds.contains(read.text(1))) continue;
                const QString fingerprint = read.text(0);
                const qsizetype underscore = fingerprint.lastIndexOf(QLatin1Char('_'));
                if (underscore >= 0) result.insert(fingerprint.left(underscore));
            }
        } catch (const std::exception&) {
            return QSet<QString>();
        }
        return result;
    });
}

// Assets without a signature are absent from the result, not mapped to an empty string. Errors
// reach the caller here, unlike in loadPhotosMetadataFingerprints.
QCoro::Task<QHash<QString, QString>> SQLiteCacheService::loadDuplicateSignatures(QSet<QString> assetIds) {
    return perform([this, assetIds = std::move(assetIds)] {
        QHash<QString, QString> result;
        if (assetIds.isEmpty()) return result;
        ensureInitializedOnStore();
        auto read = statement(QStringLiteral("SELECT asset_id, signature FROM asset_duplicate_signatures"));
        while (read.step()) {
            if (read.isNull(0) || read.isNull(1)) continue;
            const QString asset = read.text(0);
            if (assetIds.contains(asset)) result.insert(asset, read.text(1));
        }
        return result;
    });
}

QCoro::Task<std::optional<QString>> SQLiteCacheService::assetIdForFingerprint(QString fingerprint) {
    // The return type is spelled out because the lambda returns both a QString and nullopt, from
    // which it could not be deduced.
    return perform([this, fingerprint = std::move(fingerprint)]() -> std::optional<QString> {
        try {
            ensureInitializedOnStore();
            auto read = statement(QStringLiteral("SELECT asset_id FROM asset_fingerprints WHERE fingerprint = ?"));
            if (read.bind(1, fingerprint).step() && !read.isNull(0)) return read.text(0);
        } catch (const std::exception&) {
        }
        // Reached for an unknown fingerprint and for a failed lookup alike.
        return std::nullopt;
    });
}

} // namespace glimmerdeck::library
