#include "core/CpuBudget.h"
#include "worker/MakeVisualModelLoader.h"
#include "worker/VisualWorkerMain.h"

int main(int argc, char** argv) {
    using namespace glimmerdeck::worker;
    // Describing is batch work: the model's threads, made later, run below the app's searches.
    glimmerdeck::CpuBudget::lowerCurrentThreadPriority();
    return visualWorkerMain(commandLineArguments(argc, argv), makeVisualModelLoader());
}
