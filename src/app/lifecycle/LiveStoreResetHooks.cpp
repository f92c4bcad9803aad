/*
 * Forwards each asynchronous step of a data reset to the service that carries it out. The class
 * keeps no state beyond its three shared pointers, and the order of the steps is up to the caller.
 */
#include "app/lifecycle/LiveStoreResetHooks.h"

#include "models/ModelReadinessService.h"
#include "vectors/ChromaEmbeddingStore.h"
#include "vectors/SemanticSearchService.h"

namespace glimmerdeck::app {

// All three services must be non-null, since the methods below dereference them unchecked.
LiveStoreResetHooks::LiveStoreResetHooks(std::shared_ptr<models::ModelReadinessService> modelReadiness,
                                         std::shared_ptr<SemanticSearchService> semanticSearch,
                                         std::shared_ptr<ChromaEmbeddingStore> store)
    : m_modelReadiness(std::move(modelReadiness)), m_semanticSearch(std::move(semanticSearch)), m_store(std::move(store)) {}

// Like its siblings this is no coroutine: it hands back the service's own task, so the caller
// awaits that directly.
QCoro::Task<> LiveStoreResetHooks::cancelActiveModelWork() { return m_modelReadiness->cancelActiveModelWork(); }

QCoro::Task<> LiveStoreResetHooks::resetSemanticSearch() { return m_semanticSearch->reset(); }

QCoro::Task<> LiveStoreResetHooks::vectorStoreEmergencyCleanup() { return m_store->emergencyCleanup(); }

QCoro::Task<> LiveStoreResetHooks::vectorStoreResetDatabase() { return m_store->resetDatabase(); }

} // namespace glimmerdeck::app
