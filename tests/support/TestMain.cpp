#include "support/PrivateHome.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

namespace glimmerdeck::test {
// Defined by a test executable whose tests start it again as a child process in a mode of its own (a
// worker mode of the app, say): true when the arguments asked for such a mode, which has then run.
bool runChildMode(int argc, char** argv) __attribute__((weak));
} // namespace glimmerdeck::test

// Every test process runs with its home and XDG folders inside a temporary folder, before Qt reads
// any of them, so no test can touch the user's real files or settings.
int main(int argc, char** argv) {
    if (glimmerdeck::test::runChildMode && glimmerdeck::test::runChildMode(argc, argv)) return 0;
    const glimmerdeck::test::PrivateHome home;
    if (!home.isValid()) return 2;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
