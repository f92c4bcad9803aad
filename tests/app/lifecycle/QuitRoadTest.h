/*
 * Puts a quit coordinator over the shell rig and turns its ways out of the process into lines in
 * the rig's record, so a test can read the order of the quit steps afterwards. SetUp makes the
 * rig, quitRoad builds the coordinator, and TearDown takes them down in reverse order.
 */
#pragma once

#include "app/lifecycle/QuitCoordinator.h"
#include "support/LoggedTempRootTest.h"

#include "app/shell/ShellRig.h"

#include <memory>
#include <vector>

namespace glimmerdeck::app::rigs {

// A logged test over the shell rig whose quit road records what it does instead of leaving.
class QuitRoadTest : public glimmerdeck::test::LoggedTempRootTest {
protected:
    void SetUp() override {
        LoggedTempRootTest::SetUp();
        rig = std::make_unique<ShellRig>(root());
    }
    void TearDown() override {
        // Latches open before the drain, so that steps still held by one can end while the rig is
        // alive.
        for (Latch& latch : latches) latch.release();
        glimmerdeck::test::drainBackgroundWork();
        // The coordinator was given a bare pointer to the shell, so it goes before the rig.
        quits.reset();
        rig.reset();
        LoggedTempRootTest::TearDown();
    }

    // The quit road over `shell`; without a confirmation it never asks.
    QuitCoordinator& quitRoad(AppShell& shell, std::shared_ptr<QuitConfirmation> confirmation = nullptr) {
        QuitCoordinator::Dependencies dependencies;
        dependencies.shell = &shell;
        // The callbacks copy the record pointer instead of capturing the fixture, so they do not
        // reach through `rig` when they run.
        dependencies.stopHotKey = [record = rig->record] { record->append(QStringLiteral("stopHotKey")); };
        dependencies.confirmation = std::move(confirmation);
        dependencies.exitApplication = [record = rig->record] { record->append(QStringLiteral("exitApplication")); };
        dependencies.flushLog = [record = rig->record] { record->append(QStringLiteral("flushLog")); };
        dependencies.quickExit = [record = rig->record](int status) {
            record->append(QStringLiteral("quickExit ") + QString::number(status));
        };
        // A second call replaces the coordinator, and a reference returned earlier is then
        // dangling.
        quits = std::make_unique<QuitCoordinator>(std::move(dependencies));
        return *quits;
    }

    std::vector<Latch> latches;
    std::unique_ptr<ShellRig> rig;
    std::unique_ptr<QuitCoordinator> quits;
};

} // namespace glimmerdeck::app::rigs
