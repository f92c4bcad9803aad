#include "support/FileDamage.h"

#include <QFile>

#include <sqlite3.h>

#include <random>
#include <stdexcept>

namespace glimmerdeck::test {

namespace {

constexpr qint64 kPage = 4096;

// Folds the write-ahead log into the file and removes it, when the file is a SQLite database.
void checkpointIfDatabase(const QString& path) {
    if (!QFile::exists(path + QStringLiteral("-wal"))) return;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(db);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
}

[[noreturn]] void fail(const QString& what, const QString& path) {
    throw std::runtime_error((what + QStringLiteral(": ") + path).toStdString());
}

} // namespace

const char* nameOf(FileDamage damage) {
    switch (damage) {
    case FileDamage::truncated: return "truncated";
    case FileDamage::zeroLength: return "zeroLength";
    case FileDamage::garbage: return "garbage";
    case FileDamage::headerZeroed: return "headerZeroed";
    case FileDamage::scribbledPages: return "scribbledPages";
    case FileDamage::deleted: return "deleted";
    }
    return "unknown";
}

void damageFile(const QString& path, FileDamage damage) {
    checkpointIfDatabase(path);
    QFile file(path);
    if (!file.exists()) fail(QStringLiteral("no file to damage"), path);
    if (damage == FileDamage::deleted) {
        if (!file.remove()) fail(QStringLiteral("cannot remove"), path);
        return;
    }
    if (!file.open(QIODevice::ReadWrite)) fail(QStringLiteral("cannot open"), path);
    const qint64 size = file.size();
    std::mt19937 random(7);
    bool written = true;
    switch (damage) {
    case FileDamage::truncated: written = file.resize(size / 2); break;
    case FileDamage::zeroLength: written = file.resize(0); break;
    case FileDamage::garbage: {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& byte : bytes) byte = static_cast<char>(random());
        written = file.write(bytes) == size;
        break;
    }
    case FileDamage::headerZeroed: written = file.write(QByteArray(std::min<qint64>(100, size), '\0')) > 0; break;
    case FileDamage::scribbledPages:
        // A file of a page or less has its second half scribbled over instead.
        if (size <= kPage) {
            written = file.seek(size / 2) && file.write(QByteArray(size - size / 2, '\xA5')) > 0;
            break;
        }
        for (qint64 at = kPage; at < size && written; at += 2 * kPage) {
            written = file.seek(at) && file.write(QByteArray(std::min(kPage, size - at), '\xA5')) > 0;
        }
        break;
    case FileDamage::deleted: break;
    }
    if (!written) fail(QStringLiteral("cannot damage"), path);
}

} // namespace glimmerdeck::test
