/*
 * Runs a model conversion from the command line and turns its outcome into an exit status. The
 * arguments after the switch are sorted into positional ones and a weight type and checked before
 * the file system is touched. Command line mistakes leave through wrongCommandLine with the usage
 * text, while a missing source folder or an exception from the converter prints one line and
 * counts as a failed conversion.
 */
#include "app/lifecycle/ConvertModelsCommand.h"

#include "engines/inference/ModelConverter.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace glimmerdeck::app {

namespace {
constexpr int kConverted = 0;
constexpr int kConversionFailed = 1;
constexpr int kWrongCommandLine = 2;

int wrongCommandLine(const std::string& reason) {
    if (!reason.empty()) std::fprintf(stderr, "Glimmerdeck: %s\n", reason.c_str());
    std::fprintf(stderr,
                 "usage: Glimmerdeck %s siglip2|text-embedding <source folder> <target folder> "
                 "[--weight-type f32|f16|q8_0]\n",
                 kConvertModelsSwitch);
    return kWrongCommandLine;
}
} // namespace

std::optional<int> runConvertModelsCommandIfRequested(int argc, char** argv) {
    // argc is tested first because argv[1] may be the null that ends the array.
    if (argc < 2 || std::strcmp(argv[1], kConvertModelsSwitch) != 0) return std::nullopt;
    std::vector<std::string_view> positional;
    std::optional<std::string_view> weightTypeName;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--weight-type") {
            // The next argument is taken as the type whatever it looks like, so only the end of
            // the line is an error here. If the option is repeated, the last one wins.
            if (i + 1 == argc) return wrongCommandLine("--weight-type needs a type");
            weightTypeName = argv[++i];
        } else if (arg.starts_with("--weight-type=")) {
            weightTypeName = arg.substr(std::strlen("--weight-type="));
        } else {
            // Unknown options land here too: one added to a correct command makes four positional
            // arguments, and the count check below rejects it.
            positional.push_back(arg);
        }
    }
    if (positional.size() != 3 || (positional[0] != "siglip2" && positional[0] != "text-embedding"))
        return wrongCommandLine({});
    const bool siglip2 = positional[0] == "siglip2";
    auto weightType = siglip2 ? inference::ModelConverter::defaultSigLIP2WeightType
                              : inference::ModelConverter::defaultTextEmbeddingWeightType;
    if (weightTypeName) {
        const auto named = inference::weightTypeNamed(*weightTypeName);
        if (!named)
            return wrongCommandLine("unknown weight type " + std::string(*weightTypeName) + " (f32, f16 or q8_0)");
        weightType = *named;
    }
    const std::filesystem::path source(positional[1]), target(positional[2]);
    std::error_code ec;
    // The error_code overload answers false for a path it cannot examine instead of throwing,
    // which matters because this call stands outside the try block.
    if (!std::filesystem::is_directory(source, ec)) {
        std::fprintf(stderr, "Glimmerdeck: source folder not found: %s\n", source.c_str());
        return kConversionFailed;
    }
    try {
        if (siglip2)
            inference::ModelConverter::convertSigLIP2(source, target, weightType);
        else
            inference::ModelConverter::convertTextEmbedding(source, target, weightType);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Glimmerdeck: %s\n", error.what());
        return kConversionFailed;
    }
    return kConverted;
}

} // namespace glimmerdeck::app
