#pragma once

#include <optional>

namespace glimmerdeck::app {

// `Glimmerdeck --convert-models siglip2|text-embedding <source folder> <target folder> [--weight-type TYPE]`
// (TYPE f32, f16 or q8_0, also given as --weight-type=TYPE; each model's default without it) converts
// a published checkpoint with inference::ModelConverter and runs nothing else of the app: no window,
// no single-instance claim, no services. tools/convert-models runs it.
inline constexpr const char* kConvertModelsSwitch = "--convert-models";

// Called first by the program's entry. Nothing, doing nothing, unless argv[1] is the switch; otherwise
// the exit status once done: 0 converted, 1 the conversion failed, 2 the command line is wrong, the
// reason written to standard error.
std::optional<int> runConvertModelsCommandIfRequested(int argc, char** argv);

} // namespace glimmerdeck::app
