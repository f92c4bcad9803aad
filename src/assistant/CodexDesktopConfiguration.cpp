/*
 * Edits the text by whole lines and uses the parse tree only to find those lines and to check the
 * outcome. mergedConfiguration() parses the text, mergedText() appends the table, replaces the
 * section under its header, or removes the old lines and appends, and verifyMerge() parses the
 * result again and compares it with the first tree. Tree and text are linked by line numbers: the
 * lines, the interior flags and the headers share the parser's 1-based count and must come from
 * the same unedited text. Failures leave as Error, except in configuredCommand(), which answers
 * none.
 */
#include "assistant/CodexDesktopConfiguration.h"

#include <toml++/toml.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace glimmerdeck::assistant::CodexDesktop {
namespace {

// serverTable() spells both names out in its header line, so a change here needs the same change
// there; otherwise verifyMerge() finds no server under these keys and the merge is refused.
const std::string_view kServersKey = "mcp_servers";
const std::string_view kServerKey = "Glimmerdeck";

QString codexErrorDescription(Error::Kind kind, const QString& detail) {
    switch (kind) {
    case Error::Kind::notUtf8:
        return QStringLiteral("The Codex configuration is not UTF-8 text.");
    case Error::Kind::notToml:
        return QStringLiteral("The Codex configuration is not valid TOML: %1").arg(detail);
    case Error::Kind::unsupportedForm:
        return QStringLiteral("The Codex configuration defines the Glimmerdeck server in a form that cannot be "
                              "updated without changing other entries.");
    }
    return {};
}

toml::table codexParse(const std::string& text) {
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& error) {
        throw Error(Error::Kind::notToml, QString::fromUtf8(error.description().data(),
                                                            qsizetype(error.description().size())));
    }
}

// The text cut into lines at line feeds; line n (1-based, as the parser counts) starts at starts[n - 1].
struct CodexLines {
    // Keeps a reference to `text`, which must outlive this object. "a\nb\n" gives the starts 0, 2
    // and 4: a final line feed opens an empty third line, and an empty text still has one line.
    explicit CodexLines(const std::string& text) : text(text) {
        starts.push_back(0);
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') starts.push_back(i + 1);
    }
    std::size_t count() const { return starts.size(); }
    std::size_t start(std::size_t line) const { return line <= count() ? starts[line - 1] : text.size(); }
    std::string_view line(std::size_t line) const {
        const std::size_t begin = start(line);
        std::size_t end = line < count() ? starts[line] - 1 : text.size();
        if (end > begin && text[end - 1] == '\r') --end;
        return std::string_view(text).substr(begin, end - begin);
    }

    const std::string& text;
    std::vector<std::size_t> starts;
};

using CodexKeyPath = std::vector<std::string>;

struct CodexHeader {
    std::size_t line = 0;
    CodexKeyPath path;
    bool isArray = false;
};

// An array of tables made by "[[…]]" headers, not an inline array.
bool isHeaderArray(const toml::array& array) {
    if (array.empty()) return false;
    for (const toml::node& element : array) {
        const toml::table* table = element.as_table();
        if (!table || table->is_inline()) return false;
    }
    return true;
}

// Lines that lie inside a value spanning several lines (multi-line strings and arrays), where a line
// starting with "[" is no header.
void markValueInteriors(const toml::node& node, std::vector<bool>& interior) {
    const auto markRange = [&](const toml::source_region& region) {
        for (auto line = region.begin.line + 1; line <= region.end.line && line < interior.size(); ++line)
            interior[line] = true;
    };
    if (const toml::table* table = node.as_table()) {
        for (auto&& [key, value] : *table) markValueInteriors(value, interior);
    } else if (const toml::array* array = node.as_array()) {
        if (!isHeaderArray(*array)) markRange(array->source());
        for (const toml::node& element : *array) markValueInteriors(element, interior);
    } else {
        markRange(node.source());
    }
}

// The key path of a header line, read by the parser itself so that quoting and spacing do not matter.
std::optional<CodexHeader> parseHeader(std::string_view line, std::size_t number) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] != '[') return std::nullopt;
    toml::table alone;
    try {
        alone = toml::parse(line);
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
    CodexHeader header{number, {}, false};
    const toml::table* table = &alone;
    // A lone header parses into nested tables of one key each: "[a.b]" gives a, then b, and stops
    // at the empty table b. "[[a.b]]" stops at the array that b holds.
    while (table && table->size() == 1) {
        // The iterator owns the pair it yields: keep it for as long as the pair is used.
        const auto only = table->begin();
        auto&& [key, value] = *only;
        header.path.emplace_back(key.str());
        if (value.is_array()) {
            header.isArray = true;
            break;
        }
        table = value.as_table();
    }
    return header;
}

std::vector<CodexHeader> tableHeaders(const CodexLines& lines, const std::vector<bool>& interior) {
    std::vector<CodexHeader> headers;
    for (std::size_t number = 1; number <= lines.count(); ++number) {
        // Without this test a line such as "[x]" inside a multi-line string would be taken for a
        // header and cut a section short.
        if (interior[number]) continue;
        if (auto header = parseHeader(lines.line(number), number)) headers.push_back(std::move(*header));
    }
    return headers;
}

// Line and path must both match. With only "[mcp_servers.Glimmerdeck.env.x]" in the text, env has
// no header of its own path, so the answer is false and collectDefinitionLines() goes on into it.
bool isHeaderDefined(const toml::node& node, const CodexKeyPath& path, const std::vector<CodexHeader>& headers) {
    for (const CodexHeader& header : headers)
        if (header.line == node.source().begin.line && header.path == path) return true;
    return false;
}

bool isCommentLine(std::string_view line) {
    const auto first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && line[first] == '#';
}

// The lines of every key/value pair that belongs to a server defined without a header of its own,
// through the tables its dotted keys made; sub-tables with headers of their own are left alone.
void collectDefinitionLines(const toml::table& table, CodexKeyPath& path, const std::vector<CodexHeader>& headers,
                            std::set<std::size_t>& lines) {
    for (auto&& [key, value] : table) {
        path.emplace_back(key.str());
        const toml::table* child = value.as_table();
        const toml::array* array = value.as_array();
        if (child && !child->is_inline()) {
            if (!isHeaderDefined(*child, path, headers)) collectDefinitionLines(*child, path, headers, lines);
        } else if (!(array && isHeaderArray(*array))) {
            for (auto line = key.source().begin.line; line <= value.source().end.line; ++line) lines.insert(line);
        }
        path.pop_back();
    }
}

std::string trimmedText(const std::string& text) {
    const char* space = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string appended(const std::string& text, const std::string& table) {
    const std::string trimmed = trimmedText(text);
    return trimmed.empty() ? table + "\n" : trimmed + "\n\n" + table + "\n";
}

// The tree without the server, and without "mcp_servers" when nothing else is left in it.
toml::table withoutServer(toml::table tree) {
    if (toml::table* servers = tree[kServersKey].as_table()) {
        servers->erase(kServerKey);
        // A merge into a text without servers adds "mcp_servers" as well; dropping it when empty
        // lets the two trees compare equal.
        if (servers->empty()) tree.erase(kServersKey);
    }
    return tree;
}

void verifyMerge(const toml::table& before, const std::string& merged, const std::string& launcherPath) {
    toml::table after;
    try {
        after = toml::parse(merged);
    } catch (const toml::parse_error&) {
        throw Error(Error::Kind::unsupportedForm);
    }
    const toml::node_view server = after[kServersKey][kServerKey];
    const toml::array* args = server["args"].as_array();
    // The server entry is expected to change, so it is taken out of both trees before the rest is
    // compared. A missing or non-string command gives none from value_exact(), which is unequal to
    // the path too.
    if (!server.is_table() || server["command"].value_exact<std::string>() != launcherPath || !args || !args->empty() ||
        withoutServer(before) != withoutServer(after)) {
        throw Error(Error::Kind::unsupportedForm);
    }
}

std::string mergedText(const std::string& text, const toml::table& root, const std::string& table) {
    const toml::node* servers = root.get(kServersKey);
    const toml::node* server = servers && servers->is_table() ? servers->as_table()->get(kServerKey) : nullptr;
    // This also covers "mcp_servers" holding something other than a table, such as a number: the
    // table is appended and verifyMerge() then refuses the result.
    if (!server) return appended(text, table);
    // A header cannot extend an inline table, and an array of servers has no single table to
    // replace.
    if (servers->as_table()->is_inline() || server->is_array()) throw Error(Error::Kind::unsupportedForm);

    const CodexLines lines(text);
    std::vector<bool> interior(lines.count() + 1, false);
    markValueInteriors(root, interior);
    const std::vector<CodexHeader> headers = tableHeaders(lines, interior);
    const CodexKeyPath serverPath{std::string(kServersKey), std::string(kServerKey)};
    for (auto header = headers.begin(); header != headers.end(); ++header) {
        if (header->isArray || header->path != serverPath) continue;
        std::size_t end = lines.count() + 1;
        const auto next = std::next(header);
        if (next != headers.end()) {
            end = next->line;
            // Comments right above the next header are that table's.
            while (end - 1 > header->line && !interior[end - 1] && isCommentLine(lines.line(end - 1))) --end;
        }
        const std::size_t from = lines.start(header->line);
        const std::size_t to = end <= lines.count() ? lines.start(end) : text.size();
        return text.substr(0, from) + table + "\n" + text.substr(to);
    }

    // The lines are collected first and left out in one pass afterwards, so their numbers stay
    // those of the parsed text. The set stays empty when only sub-tables of the server have
    // headers; the table is then just appended.
    std::set<std::size_t> removed;
    CodexKeyPath path{std::string(kServersKey)};
    if (const toml::table* serverTable = server->as_table(); serverTable && !serverTable->is_inline()) {
        path.emplace_back(kServerKey);
        collectDefinitionLines(*serverTable, path, headers, removed);
    } else {
        // An inline table or a plain value: the one pair's lines.
        for (auto&& [key, value] : *servers->as_table()) {
            if (key.str() != kServerKey) continue;
            for (auto line = key.source().begin.line; line <= value.source().end.line; ++line) removed.insert(line);
        }
    }
    std::string kept;
    for (std::size_t number = 1; number <= lines.count(); ++number) {
        if (removed.count(number)) continue;
        const std::size_t begin = lines.start(number);
        const std::size_t end = number < lines.count() ? lines.start(number + 1) : text.size();
        kept.append(text, begin, end - begin);
    }
    return appended(kept, table);
}

} // namespace

Error::Error(Kind kind, const QString& detail) : GlimmerdeckError(codexErrorDescription(kind, detail)), m_kind(kind) {}

QString serverTable(const QString& launcherPath) {
    QString escaped = launcherPath;
    // Backslashes go first: done after the quotes, this step would double the backslash put before
    // a quote, and that quote would end the string.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QStringLiteral("[mcp_servers.Glimmerdeck]\ncommand = \"") + escaped + QStringLiteral("\"\nargs = []");
}

void requireToml(const QString& text) {
    (void)codexParse(text.toStdString());
}

QString mergedConfiguration(const QString& existing, const QString& launcherPath) {
    const std::string text = existing.toStdString();
    const toml::table root = codexParse(text);
    const std::string merged = mergedText(text, root, serverTable(launcherPath).toStdString());
    // `root` still holds the tree from before the merge, so the result is held against it before
    // anything is returned.
    verifyMerge(root, merged, launcherPath.toStdString());
    return QString::fromStdString(merged);
}

std::optional<QString> configuredCommand(const QString& text) {
    toml::table root;
    try {
        root = toml::parse(text.toStdString());
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
    // A missing table or key gives an empty view rather than an error, so the steps of this chain
    // need no checks of their own.
    const std::optional<std::string> command = root[kServersKey][kServerKey]["command"].value_exact<std::string>();
    if (!command) return std::nullopt;
    return QString::fromStdString(*command);
}

} // namespace glimmerdeck::assistant::CodexDesktop
