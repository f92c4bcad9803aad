#include "models/ModelSetupFailures.h"
#include "models/ModelState.h"
#include "ModelFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace glimmerdeck::models;

namespace {

constexpr auto R = Readiness::ready;
constexpr auto P = Readiness::pending;

// One transformation applied to the four sample states idle(0.3), loading(0.3, ready, "e"),
// ready(0.3), failed("m", 0.3, ready) (and, where the readiness matters, pending variants).
struct Row {
    const char* name;
    std::function<ModelState(const ModelState&)> apply;
    ModelState idle, loadingReadyWithError, loadingPending, ready, failedReady, failedPending;
};

const ModelState kIdle = ModelState::idle(0.3);
const ModelState kLoadingReadyE = ModelState::loading(0.3, R, QStringLiteral("e"));
const ModelState kLoadingPending = ModelState::loading(0.3, P);
const ModelState kReady = ModelState::ready(0.3);
const ModelState kFailedReady = ModelState::failed(QStringLiteral("m"), 0.3, R);
const ModelState kFailedPending = ModelState::failed(QStringLiteral("m"), 0.3, P);

TEST(ModelStateTransformations, table) {
    const QString L = ModelSetupFailures::visualModelUnavailable();
    const QString t = QStringLiteral("t");
    const std::vector<Row> rows = {
        {"setReadiness ready", [](const ModelState& s) { return s.setReadiness(R); },
         ModelState::ready(0.3), kLoadingReadyE, ModelState::loading(0.3, R), ModelState::ready(0.3), kFailedReady, kFailedReady},
        {"setReadiness pending", [](const ModelState& s) { return s.setReadiness(P); },
         kIdle, ModelState::loading(0.3, P, QStringLiteral("e")), kLoadingPending, kIdle, kFailedPending, kFailedPending},
        {"setProgress", [](const ModelState& s) { return s.setProgress(0.7); },
         ModelState::idle(0.7), ModelState::loading(0.7, R, QStringLiteral("e")), ModelState::loading(0.7, P),
         ModelState::ready(0.7), ModelState::failed(QStringLiteral("m"), 0.7, R), ModelState::failed(QStringLiteral("m"), 0.7, P)},
        {"settle", [](const ModelState& s) { return s.settle(); },
         kIdle, ModelState::failed(QStringLiteral("e"), 0.3, R), kIdle, kReady, kFailedReady, kFailedPending},
        {"fail", [&](const ModelState& s) { return s.fail(t); },
         ModelState::failed(t, 0.3, P), ModelState::loading(0.3, R, t), ModelState::loading(0.3, P, t),
         ModelState::failed(t, 0.3, R), ModelState::failed(t, 0.3, R), ModelState::failed(t, 0.3, P)},
        {"beginLoading", [](const ModelState& s) { return s.beginLoading(); },
         ModelState::loading(0.3, P), kLoadingReadyE, kLoadingPending, ModelState::loading(0.3, R),
         ModelState::loading(0.3, R, QStringLiteral("m")), ModelState::loading(0.3, P, QStringLiteral("m"))},
        {"clearFailure", [](const ModelState& s) { return s.clearFailure(); },
         kIdle, ModelState::loading(0.3, R), kLoadingPending, kReady, kReady, kIdle},
        {"resetReadiness", [](const ModelState& s) { return s.resetReadiness(); },
         kIdle, ModelState::loading(0.3, P, QStringLiteral("e")), kLoadingPending, kIdle, kFailedPending, kFailedPending},
        {"markReady", [](const ModelState& s) { return s.markReady(); },
         kReady, kLoadingReadyE, ModelState::loading(0.3, R), kReady, kFailedReady, kFailedReady},
        {"completeProgress", [](const ModelState& s) { return s.completeProgress(); },
         ModelState::idle(1), ModelState::loading(1, R, QStringLiteral("e")), ModelState::loading(1, P), ModelState::ready(1),
         ModelState::failed(QStringLiteral("m"), 1, R), ModelState::failed(QStringLiteral("m"), 1, P)},
        {"resetProgress", [](const ModelState& s) { return s.resetProgress(); },
         ModelState::idle(0), ModelState::loading(0, R, QStringLiteral("e")), ModelState::loading(0, P), ModelState::ready(0),
         ModelState::failed(QStringLiteral("m"), 0, R), ModelState::failed(QStringLiteral("m"), 0, P)},
        {"setAvailability true", [](const ModelState& s) { return s.setAvailability(true); },
         kIdle, ModelState::loading(0.3, R), kLoadingPending, kReady, kReady, kIdle},
        {"setAvailability false", [](const ModelState& s) { return s.setAvailability(false); },
         ModelState::failed(L, 0.3, P), ModelState::loading(0.3, R, L), ModelState::loading(0.3, P, L),
         ModelState::failed(L, 0.3, R), ModelState::failed(L, 0.3, R), ModelState::failed(L, 0.3, P)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.apply(kIdle), row.idle);
        EXPECT_EQ(row.apply(kLoadingReadyE), row.loadingReadyWithError);
        EXPECT_EQ(row.apply(kLoadingPending), row.loadingPending);
        EXPECT_EQ(row.apply(kReady), row.ready);
        EXPECT_EQ(row.apply(kFailedReady), row.failedReady);
        EXPECT_EQ(row.apply(kFailedPending), row.failedPending);
    }
}

TEST(ModelStateTransformations, searchReadiness) {
    EXPECT_FALSE(kIdle.isSearchReady());
    EXPECT_TRUE(kReady.isSearchReady());
    EXPECT_TRUE(kLoadingReadyE.isSearchReady());
    EXPECT_FALSE(kLoadingPending.isSearchReady());
    EXPECT_TRUE(kFailedReady.isSearchReady());
    EXPECT_FALSE(kFailedPending.isSearchReady());
}

} // namespace
