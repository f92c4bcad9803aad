#include "worker/MakeVisualModelLoader.h"
#include "worker/VisualWorkerMain.h"

int main(int argc, char** argv) {
    using namespace glimmerdeck::worker;
    return visualWorkerMain(commandLineArguments(argc, argv), makeVisualModelLoader());
}
