#pragma once

#include "core/GlimmerdeckError.h"

namespace glimmerdeck::worker {

// The worker program's own failures. Two errors are equal when they are the same case; the
// description is the text that ends up in the reply.
class WorkerError : public GlimmerdeckError {
public:
    enum class Case { missingRequestPath, invalidThreadCount, emptyBatch, invalidWorkspace, generationStream };

    explicit WorkerError(Case errorCase);

    Case errorCase() const noexcept { return m_case; }
    static QString describe(Case errorCase);

    friend bool operator==(const WorkerError& a, const WorkerError& b) noexcept { return a.m_case == b.m_case; }

private:
    Case m_case;
};

} // namespace glimmerdeck::worker
