/*
 * Turns a batch of image items into results, one item at a time on a single shared runner. Each
 * item's file is read, paired with its prompt and sent through a new conversation, whose responses
 * are gathered into one text. Exceptions derived from std::exception stop at the item they belong
 * to, so the result list keeps the length and order of the request.
 */
#include "worker/DescribeWorkerItems.h"

#include "worker/CollectGeneratedText.h"
#include "worker/ReadWorkerFile.h"

#include <exception>
#include <vector>

namespace glimmerdeck::worker {

using inference::VisualGenerationOptions;
using inference::VisualGenerationResponse;
using inference::VisualMessageContent;

QList<LowOCRVisualWorkerResponse::Result> describeWorkerItems(inference::VisualModelRunner& runner,
                                                              const LowOCRVisualWorkerRequest& request) {
    QList<LowOCRVisualWorkerResponse::Result> results;
    results.reserve(request.items.size());
    for (const auto& item : request.items) results.push_back(describeWorkerItem(runner, request, item));
    return results;
}

LowOCRVisualWorkerResponse::Result describeWorkerItem(inference::VisualModelRunner& runner,
                                                      const LowOCRVisualWorkerRequest& request,
                                                      const LowOCRVisualWorkerRequest::Item& item) {
    try {
        // Read first, so an unreadable file ends the item before a conversation is created.
        const QByteArray jpeg = readWorkerFile(item.jpegPath);
        // Created per item, so the conversation object used for one image is not reused for the
        // next.
        const auto conversation = runner.conversation(request.systemPrompt);
        VisualGenerationOptions options;
        options.maximumTokens = request.maximumOutputTokens;
        options.temperature = request.generationTemperature;
        options.enableThinking = request.enableThinking;
        std::vector<VisualMessageContent> contents;
        contents.push_back(VisualMessageContent::fromText(item.prompt));
        contents.push_back(runner.imageContent(jpeg, request.modelInputMaxLongSide));
        // The adapter holds references to this function's locals; that is enough because the
        // stream is consumed before collectGeneratedText returns.
        QString text = collectGeneratedText(
            [&](const std::function<void(const VisualGenerationResponse&)>& onResponse) {
                conversation->generate(contents, options, onResponse);
            });
        // A success sets the text and leaves the error empty, even when the text is an empty
        // string; the catch below does the reverse.
        return {item.id, std::move(text), std::nullopt};
    } catch (const std::exception& error) {
        // One image's failure is its own Result; the batch goes on with the next image.
        return {item.id, std::nullopt, describe(error)};
    }
}

} // namespace glimmerdeck::worker
