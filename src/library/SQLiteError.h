#pragma once

#include "core/GlimmerdeckError.h"

namespace glimmerdeck::library {

// The cache store's error. It carries no message of its own: its description names only the case.
class SQLiteError : public GlimmerdeckError {
public:
    enum class Code {
        cannotCreateTable,
        cannotExecuteStatement,
        cannotOpenDatabase,
        cannotPrepareStatement,
        decodingError,
        encodingError,
        invalidTableName,
    };

    explicit SQLiteError(Code code);
    Code code() const noexcept { return m_code; }

    friend bool operator==(const SQLiteError& a, const SQLiteError& b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};

// A failure of the file system around the database file (its folder could not be created).
class CacheFileError : public GlimmerdeckError {
public:
    using GlimmerdeckError::GlimmerdeckError;
};

} // namespace glimmerdeck::library
