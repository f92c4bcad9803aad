#include "models/ModelState.h"

#include "models/ModelSetupFailures.h"

namespace glimmerdeck::models {

ModelState ModelState::idle(double progress) { return {Kind::idle, progress, Readiness::pending, false, {}}; }
ModelState ModelState::loading(double progress, Readiness readiness, std::optional<QString> error) {
    if (error) return {Kind::loading, progress, readiness, true, *error};
    return {Kind::loading, progress, readiness, false, {}};
}
ModelState ModelState::ready(double progress) { return {Kind::ready, progress, Readiness::ready, false, {}}; }
ModelState ModelState::failed(QString message, double progress, Readiness readiness) {
    return {Kind::failed, progress, readiness, true, std::move(message)};
}

bool ModelState::isSearchReady() const {
    return m_kind == Kind::ready || (m_kind != Kind::idle && m_readiness == Readiness::ready);
}

ModelState ModelState::settledOn(double progress) const {
    return m_readiness == Readiness::ready ? ready(progress) : idle(progress);
}

ModelState ModelState::setReadiness(Readiness readiness) const {
    switch (m_kind) {
    case Kind::idle:
    case Kind::ready: return readiness == Readiness::ready ? ready(m_progress) : idle(m_progress);
    case Kind::loading: return loading(m_progress, readiness, text());
    case Kind::failed: return failed(m_text, m_progress, readiness);
    }
    return *this;
}

ModelState ModelState::setProgress(double progress) const {
    ModelState next = *this;
    next.m_progress = progress;
    return next;
}

ModelState ModelState::settle() const {
    if (m_kind != Kind::loading) return *this;
    if (m_hasText) return failed(m_text, m_progress, m_readiness);
    return settledOn(m_progress);
}

ModelState ModelState::fail(const QString& text) const {
    switch (m_kind) {
    case Kind::idle: return failed(text, m_progress, Readiness::pending);
    case Kind::loading: return loading(m_progress, m_readiness, text);
    case Kind::ready: return failed(text, m_progress, Readiness::ready);
    case Kind::failed: return failed(text, m_progress, m_readiness);
    }
    return *this;
}

ModelState ModelState::beginLoading() const {
    switch (m_kind) {
    case Kind::idle: return loading(m_progress, Readiness::pending);
    case Kind::loading: return *this;
    case Kind::ready: return loading(m_progress, Readiness::ready);
    case Kind::failed: return loading(m_progress, m_readiness, m_text);
    }
    return *this;
}

ModelState ModelState::clearFailure() const {
    if (m_kind == Kind::loading) return loading(m_progress, m_readiness);
    if (m_kind == Kind::failed) return settledOn(m_progress);
    return *this;
}

ModelState ModelState::resetReadiness() const {
    switch (m_kind) {
    case Kind::idle:
    case Kind::ready: return idle(m_progress);
    case Kind::loading: return loading(m_progress, Readiness::pending, text());
    case Kind::failed: return failed(m_text, m_progress, Readiness::pending);
    }
    return *this;
}

ModelState ModelState::markReady() const {
    if (m_kind == Kind::idle) return ready(m_progress);
    return setReadiness(Readiness::ready);
}

ModelState ModelState::completeProgress() const { return setProgress(1.0); }

ModelState ModelState::resetProgress() const { return setProgress(0.0); }

ModelState ModelState::setAvailability(bool available) const {
    const QString unavailable = ModelSetupFailures::visualModelUnavailable();
    switch (m_kind) {
    case Kind::idle: return available ? *this : failed(unavailable, m_progress, Readiness::pending);
    case Kind::loading: return loading(m_progress, m_readiness, available ? std::nullopt : std::optional(unavailable));
    case Kind::ready: return available ? *this : failed(unavailable, m_progress, Readiness::ready);
    case Kind::failed: return available ? settledOn(m_progress) : failed(unavailable, m_progress, m_readiness);
    }
    return *this;
}

} // namespace glimmerdeck::models
