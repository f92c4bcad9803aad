// The twelve assistant tools: names, descriptions, argument and result schemas, hints, handlers.
#include "assistant/ScreenshotSearchFilterArguments.h"
#include "assistant/ScreenshotToolHandlers.h"
#include "assistant/ScreenshotToolResultJson.h"
#include "assistant/ToolInputSchemas.h"

namespace glimmerdeck::assistant::ScreenshotToolHandlers {

namespace {

using namespace ToolInputSchemas;
using mcp::JsonSchemaPointer;
using mcp::JsonSchemaProperties;
using mcp::JsonValue;

// A plain function pointer, so a handler carries no state of its own and gets the service passed
// in on each call.
template <typename Result> using Handler = QCoro::Task<Result> (*)(MCPToolArguments, ScreenshotService&);

// Bridges a typed handler to the single JSON signature that tools share. Each Result type needs a
// toolResultJson that accepts it. An exception thrown by the handler passes through the co_await
// to whoever awaits this task.
template <typename Result>
QCoro::Task<JsonValue> runEncoded(Handler<Result> handler, MCPToolArguments arguments, ScreenshotService& service) {
    const Result result = co_await handler(std::move(arguments), service);
    co_return toolResultJson(result);
}

// Bare pointers with no ownership, meant for string literals, which last as long as the program.
// The name is what clients call, while the title goes into the annotations.
struct ToolText {
    const char* name;
    const char* title;
    const char* description;
};

// One choice sets the related hints together, so a tool cannot be marked read-only and
// idempotent-for-writing by separate flags that drift apart.
enum class Hints { readOnly, acting };

// Builds the MCP hints that tell a client how a tool behaves. They describe the tool and enforce
// nothing: a handler that starts changing state needs its Hints value changed by hand.
mcp::ToolAnnotations annotations(const char* title, Hints hints) {
    mcp::ToolAnnotations annotations;
    annotations.title = title;
    annotations.openWorldHint = false;
    annotations.readOnlyHint = hints == Hints::readOnly;
    // MCP gives these two hints a meaning only for tools that are not read-only, so they are left
    // at their defaults for the others. For screenshot_open the outcome is readOnly false,
    // destructive false, idempotent true.
    if (hints == Hints::acting) {
        annotations.destructiveHint = false;
        annotations.idempotentHint = true;
    }
    return annotations;
}

// `service` is held by reference for the life of the tool.
template <typename Result> MCPTool makeTool(const ToolText& text, JsonSchemaPointer input, JsonSchemaPointer output,
                                            Hints hints, std::optional<std::string> structuredContentKey,
                                            Handler<Result> handler, ScreenshotService& service) {
    MCPTool tool;
    tool.name = text.name;
    tool.description = text.description;
    tool.inputSchema = std::move(input);
    tool.outputSchema = std::move(output);
    tool.annotations = annotations(text.title, hints);
    // The lambda is not a coroutine itself; it returns the task made by runEncoded. The handler,
    // arguments and service are passed as parameters, so the running task keeps them in its own
    // frame and does not reach back into the closure's captures.
    tool.implementation = [handler, &service](MCPToolArguments arguments) {
        return runEncoded<Result>(handler, std::move(arguments), service);
    };
    // MCP structured content is a JSON object, so a tool whose result is a list names the key that
    // holds the list. Tools whose result is already a struct pass nullopt.
    tool.structuredContentBuilder = MCPTool::structuredContent(std::move(structuredContentKey));
    return tool;
}

// The search-filter members first, then the tool's own.
JsonSchemaProperties withSearchFilters(JsonSchemaProperties own) {
    // The two lists are joined without looking for duplicates, so a tool's own argument must not
    // reuse the name of a search filter.
    JsonSchemaProperties properties = searchFilterProperties();
    properties.insert(properties.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    return properties;
}

// Shared by several tools so that the same argument reads the same everywhere; an edit here
// changes the schema text of each of them.
const char* const resultLimitDescription = "Maximum number of results to return";
const char* const ocrPreviewDescription = "Include OCR text preview in results (increases response size)";

} // namespace

// Each tool keeps a reference to the service, so the service must outlive the returned vector and
// any copy of its tools. The explicit Result type makes the compiler check the handler's return
// type, but the output schema is a separate argument: naming another type there would still
// compile and would describe the wrong shape to clients.
std::vector<MCPTool> makeToolDefinitions(ScreenshotService& service) {
    // Used by the two search tools, whose handlers return bare lists. It has to match the member
    // name in searchEnvelopeSchema, or the structured content would not fit the declared schema.
    const std::optional<std::string> resultsKey = "results";
    std::vector<MCPTool> tools;
    // Matches the twelve push_back calls below. It only avoids regrowth, so a wrong number costs a
    // reallocation and nothing else.
    tools.reserve(12);

    // Only the query is required; the filters, limit and searchType may be left out. The
    // description steers the model between this tool and get_relevant_context by whether the user
    // asked for a search, and the other tool's text points back here, so the two should be edited
    // together.
    tools.push_back(makeTool<QList<ScreenshotServiceSearchResult>>(
        {"screenshots_search", "Search Screenshots",
         "Search screenshots when the user EXPLICITLY asks to find, search, or look up screenshots (\"find that "
         "screenshot of\u2026\", \"search for error 404\", \"any screenshots of login screens?\"). Auto-detects the "
         "best "
         "search surface: semantic/vector for conceptual queries, OCR for exact-text queries, hybrid when both matter. "
         "Override via `searchType`. For PROACTIVE context enrichment (user mentions a topic without asking to "
         "search), use `get_relevant_context` instead."},
        object(withSearchFilters({
                   {"query", text(2000, "Search query - can be conceptual (what the image shows) or specific text "
                                        "(OCR content). The system automatically chooses the best search method.")},
                   {"limit", integer(1, 200, 10, resultLimitDescription)},
                   {"searchType", choice({"auto", "semantic", "ocr", "hybrid"}, "auto",
                                         "Search method preference: 'auto' (intelligent detection), 'semantic' "
                                         "(conceptual/visual search), 'ocr' (text-based search), or 'hybrid' "
                                         "(combines both)")},
               }),
               {"query"}),
        searchEnvelopeSchema(), Hints::readOnly, resultsKey, handleSearch, service));

    // Shares the filters, envelope schema and results key with screenshots_search, so a client can
    // read both answers in the same way. A change to the result shape affects both tools. It
    // differs in its arguments: matchMode takes the place of searchType, and includeOCR is added.
    tools.push_back(makeTool<QList<ScreenshotServiceSearchResult>>(
        {"screenshots_text_search", "Text Search Screenshots",
         "Strictly search cached OCR text and filenames. Use this for exact text, error messages, UI labels, "
         "commands, filenames, or when `screenshots_search` returns semantically related but textually weak matches."},
        object(withSearchFilters({
                   {"query", text(2000, "Exact text, phrase, error message, UI label, or filename fragment to "
                                        "find in cached OCR/search metadata.")},
                   {"limit", integer(1, 200, 10, resultLimitDescription)},
                   {"matchMode", choice({"all_terms", "phrase", "any_term"}, "all_terms",
                                        "How strict matching should be: 'all_terms' requires every significant "
                                        "query term, 'phrase' requires the exact normalized phrase, and 'any_term' "
                                        "is broad fallback matching.")},
                   {"includeOCR",
                    flag("Include full OCR text in results. Default false; matchSnippet is returned either way.")},
               }),
               {"query"}),
        searchEnvelopeSchema(), Hints::readOnly, resultsKey, handleTextSearch, service));

    // The result is a single struct, so it needs no wrapping key, and its schema comes from the
    // same type that the handler returns.
    tools.push_back(makeTool<EnhancedScreenshotFetchResult>(
        {"screenshot_fetch", "Get Screenshot Info",
         "Return screenshot metadata. Use 'screenshot_open' tool to view the screenshot in the app."},
        object({{"assetId", identifier("Identifier of the screenshot asset returned by `screenshots_search`")}},
               {"assetId"}),
        toolOutputSchema<EnhancedScreenshotFetchResult>(), Hints::readOnly, std::nullopt, handleFetch, service));

    // The limits of 1 and 20 appear both in the description and in the identifiers call. Change
    // them together, or the model is told a batch size that the schema does not declare. The last
    // argument is null because this list carries no description of its own.
    tools.push_back(makeTool<ScreenshotBatchFetchResult>(
        {"screenshots_batch_fetch", "Get Multiple Screenshot Details",
         "Return metadata for 1\u201320 screenshot asset IDs in requested order. Each item reports success or "
         "not_found "
         "so one stale ID does not fail the batch. Full OCR is omitted unless includeOCR is true."},
        object({{"assetIds", identifiers(1, 20, true, nullptr)},
                {"includeOCR", flag("Include full OCR text in successful items. Default false.")}},
               {"assetIds"}),
        toolOutputSchema<ScreenshotBatchFetchResult>(), Hints::readOnly, std::nullopt, handleBatchFetch, service));

    // Marked as acting because it changes what the app shows. Opening the same screenshot again
    // ends in the same view, which fits the idempotent hint.
    tools.push_back(makeTool<ScreenshotOpenResult>(
        {"screenshot_open", "Open Screenshot",
         "Directly open a screenshot in the Glimmerdeck app using its assetId. This will display the screenshot in "
         "the app's detail view."},
        object({{"assetId", identifier("Identifier of the screenshot asset to open")}}, {"assetId"}),
        toolOutputSchema<ScreenshotOpenResult>(), Hints::acting, std::nullopt, handleOpen, service));

    // The date query is free text and not a fixed choice, because phrases such as 'last 5 days'
    // and ISO dates cannot be listed in advance. The accepted forms are spelled out twice, in the
    // tool description and on the argument, and both need the same edit when a form is added.
    tools.push_back(makeTool<ScreenshotsByDateResult>(
        {"screenshots_fetch_by_date", "Fetch Screenshots by Date",
         "Fetch screenshots by date range. Supports queries like 'today', 'yesterday', 'past_week', 'past_month', "
         "'recent' (last 3 days), relative phrases like 'last 5 days', or specific dates (YYYY-MM-DD or "
         "YYYY-MM-DD,YYYY-MM-DD for range). Returns screenshots sorted by creation date (newest first)."},
        object({{"dateQuery", text(128, "Date query - 'today', 'yesterday', 'past_week', 'past_month', 'recent' "
                                        "(last 3 days), relative phrases like 'last 5 days', or ISO date "
                                        "(YYYY-MM-DD or YYYY-MM-DD,YYYY-MM-DD for range)")},
                {"limit", integer(1, 500, 20, resultLimitDescription)}},
               {"dateQuery"}),
        toolOutputSchema<ScreenshotsByDateResult>(), Hints::readOnly, std::nullopt, handleFetchByDate, service));

    // "breakdown" alone of the flags declares no default, although its description names one.
    tools.push_back(makeTool<ScreenshotCountResult>(
        {"screenshots_count", "Get Screenshot Count",
         "Get the total number of screenshots efficiently using cached statistics."},
        object({{"breakdown", flag("Whether to return detailed folder-based breakdown in addition to the total "
                                   "count. Default: false",
                                   false)}}),
        toolOutputSchema<ScreenshotCountResult>(), Hints::readOnly, std::nullopt, handleCount, service));

    // Takes no arguments, hence the empty property list. The result type is the one
    // ScreenshotService::libraryStatus fills, so a field added there also has to appear in the
    // schema and the JSON for this type before clients can rely on it.
    tools.push_back(makeTool<GlimmerdeckStatusResult>(
        {"glimmerdeck_status", "Glimmerdeck Status",
         "Return current Glimmerdeck library/search readiness: loaded screenshot count, indexed count, Photos "
         "coverage, and semantic/SigLIP 2 index status. Call this before broad searches when you need to know "
         "whether results may be incomplete."},
        object({}), toolOutputSchema<GlimmerdeckStatusResult>(), Hints::readOnly, std::nullopt, handleStatus, service));

    // Only the source assetId is required. The mode strings are part of the tool's contract: a new
    // or renamed mode has to be changed in the choice list, in its description and in the handler
    // that receives it.
    tools.push_back(makeTool<RelatedScreenshotsResult>(
        {"screenshots_related", "Find Related Screenshots",
         "Given a screenshot assetId, return visually or semantically related screenshots. Use this after "
         "`screenshots_search`, `screenshot_fetch`, or a user-selected screenshot when nearby memory matters more "
         "than another broad query."},
        object({{"assetId", identifier("Identifier of the source screenshot asset")},
                {"mode", choice({"auto", "combined", "visual", "semantic"}, "auto",
                                "Relatedness mode: 'auto' uses cached visual similarity when available and "
                                "otherwise uses the fast semantic path; 'combined' uses visual similarity first and "
                                "supplements with semantic matches; 'visual' uses SigLIP 2 image similarity; "
                                "'semantic' uses visual-description/OCR text similarity.")},
                {"limit", integer(1, 50, 5, "Maximum number of related screenshots to return")},
                {"includeOCR", flag(ocrPreviewDescription)}},
               {"assetId"}),
        toolOutputSchema<RelatedScreenshotsResult>(), Hints::readOnly, std::nullopt, handleRelated, service));

    // Both counts may be 0, unlike the limits elsewhere that start at 1, so a caller can ask for
    // one side alone: before 0 with after 5 requests just the five that follow. With the defaults
    // of 3 and 3, a call asks for up to six neighbours.
    tools.push_back(makeTool<ScreenshotContextWindowResult>(
        {"screenshots_context_window", "Screenshot Context Window",
         "Return screenshots captured immediately before and after a known screenshot. Use this when the user needs "
         "surrounding workflow context for a result, meeting, bug, conversation, or document."},
        object({{"assetId", identifier("Identifier of the target screenshot asset")},
                {"before", integer(0, 50, 3, "Number of screenshots captured before the target to return")},
                {"after", integer(0, 50, 3, "Number of screenshots captured after the target to return")},
                {"includeOCR", flag(ocrPreviewDescription)}},
               {"assetId"}),
        toolOutputSchema<ScreenshotContextWindowResult>(), Hints::readOnly, std::nullopt, handleContextWindow,
        service));

    // Marked as acting because it replaces the contents of the system clipboard, even though the
    // screenshot itself is only read. Repeating the call with the same text leaves the clipboard
    // as it was after the first one.
    tools.push_back(makeTool<CopyTextResult>(
        {"screenshot_copy_text", "Copy Screenshot Text",
         "Extract OCR text from a screenshot and copy it to the system clipboard. This tool performs OCR on the "
         "screenshot if not already cached, then copies all extracted text to the clipboard."},
        object({{"assetId", identifier("Identifier of the screenshot asset to copy text from")}}, {"assetId"}),
        toolOutputSchema<CopyTextResult>(), Hints::acting, std::nullopt, handleCopyText, service));

    // Marked read-only although its description calls it stateful: what it remembers is which
    // assets it has returned in the session, not a change to the library. The same topic can
    // therefore give a different answer the second time. By default earlier results are ranked
    // lower, while freshOnly leaves them out, and excludeAssetIds lets the caller name up to 500
    // more. That list has no lower bound, so an empty one is accepted.
    tools.push_back(makeTool<ContextualRelevanceResult>(
        {"get_relevant_context", "Get Relevant Context",
         "Proactively surface relevant screenshots when the user mentions a project, app, person, or concept \u2014 "
         "even when they did NOT ask you to search. Call this speculatively to enrich your answer with relevant visual "
         "memory; call it at most once per topic. Ranks by hybrid relevance: semantic embedding similarity gated by a "
         "lexical floor (a result must share a significant token with the topic \u2014 so matches are grounded, not "
         "just vector-adjacent), with a recency weight. Returns [] rather than forcing matches when nothing is "
         "genuinely relevant. Stateful within a session: assets returned to you recently are demoted and marked "
         "'recently returned', so repeat calls surface fresh memory. Each response's `suggestion` reports the ranking "
         "breakdown. If the user explicitly asks you to find or search screenshots, use `screenshots_search` "
         "instead."},
        object({{"topic", text(2000, "The conversation topic or concept to find relevant screenshots for. Can be a "
                                     "project name, app, concept, or any phrase that might appear in screenshot "
                                     "context.")},
                {"maxResults", integer(0, 50, 5, "Maximum number of relevant screenshots to return")},
                {"includeOCR", flag(ocrPreviewDescription)},
                {"freshOnly", flag("Exclude assets already returned by earlier get_relevant_context calls in this "
                                   "session instead of merely down-ranking them. Use when you want material you "
                                   "haven't seen yet.")},
                {"excludeAssetIds",
                 identifiers(std::nullopt, 500, false,
                             "Asset ids to exclude from results (e.g. screenshots already shown to the user in "
                             "this conversation).")}},
               {"topic"}),
        toolOutputSchema<ContextualRelevanceResult>(), Hints::readOnly, std::nullopt, handleRelevantContext, service));

    return tools;
}

} // namespace glimmerdeck::assistant::ScreenshotToolHandlers
