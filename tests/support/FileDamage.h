#pragma once

#include <QString>

#include <array>

namespace glimmerdeck::test {

// The ways a store's file is found damaged on disk, as a crash, a bad disk or a stray program leaves it.
enum class FileDamage { truncated, zeroLength, garbage, headerZeroed, scribbledPages, deleted };

inline constexpr std::array<FileDamage, 6> allFileDamages = {FileDamage::truncated,    FileDamage::zeroLength,
                                                            FileDamage::garbage,      FileDamage::headerZeroed,
                                                            FileDamage::scribbledPages, FileDamage::deleted};

const char* nameOf(FileDamage damage);

// Damages the file at `path` in place: cut to half its size, emptied, its bytes replaced by as many
// random ones, its first 100 bytes (a SQLite file's header) zeroed, every other 4 KiB page from the
// second on overwritten, or removed. A SQLite file's write-ahead log is folded in first and removed
// with it, so the damage is what SQLite reads. Throws std::runtime_error when the file cannot be damaged.
void damageFile(const QString& path, FileDamage damage);

} // namespace glimmerdeck::test
