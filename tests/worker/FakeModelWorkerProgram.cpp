// The worker program with the fake model in place of the runtime's: batches get past loading, so
// the tests can watch a real worker process describe, block and die. It says on standard error when
// it loads, so that a test can tell a batch that never loaded the model.

#include "FakeVisualModel.h"

#include "worker/VisualWorkerMain.h"

#include <cstdio>

int main(int argc, char** argv) {
    using namespace glimmerdeck::worker;
    return visualWorkerMain(commandLineArguments(argc, argv),
                            [](const std::filesystem::path&, const std::filesystem::path&, int) {
                                std::fputs("fake visual model loaded\n", stderr);
                                return std::make_unique<test::FakeVisualModelRunner>();
                            });
}
