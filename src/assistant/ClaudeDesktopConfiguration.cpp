/*
 * Turns the bytes of a configuration file into a tree, puts one server entry into it and turns it
 * back into bytes. An update runs parseConfiguration, merged and encode in that order, with
 * Layout::of measuring the old bytes so that the new ones are indented alike.
 * configurationFormat() hands that chain, together with the wording, to its caller as plain
 * functions and strings. configuredCommand stands apart: it only reads, and answers malformed
 * input with no value where the update throws.
 */
#include "assistant/ClaudeDesktopConfiguration.h"

#include <QDir>

namespace glimmerdeck::assistant::ClaudeDesktop {

namespace {

// nlohmann::json expects its strings in UTF-8, which is what toStdString gives; dump() throws on
// other bytes.
std::string claudeConfigUtf8(const QString& text) { return text.toStdString(); }

} // namespace

Tree MCPServer::toJson() const {
    // Starting from an explicit object, and below from an explicit array, makes an empty map or
    // list come out as {} or []. A default-constructed tree would be written as null.
    Tree environment = Tree::object();
    for (const auto& [key, value] : env) environment[claudeConfigUtf8(key)] = claudeConfigUtf8(value);
    Tree arguments = Tree::array();
    for (const QString& argument : args) arguments.push_back(claudeConfigUtf8(argument));
    // Each inner pair begins with a string, so the library builds an object from this list and not
    // an array of arrays.
    return {{"command", claudeConfigUtf8(command)}, {"args", std::move(arguments)}, {"env", std::move(environment)}};
}

NotAnObjectError::NotAnObjectError() : GlimmerdeckError(QStringLiteral("The configuration is not a JSON object")) {}

ServersNotAnObjectError::ServersNotAnObjectError()
    : UnmergeableConfigurationError(QStringLiteral("Its \"mcpServers\" is not a JSON object, so the Glimmerdeck server cannot be added without "
                                      "replacing it. The file was left as it is.")) {}

Layout Layout::of(const QByteArray& bytes) {
    // An empty or blank file has no style to keep and gets the default of two spaces.
    if (bytes.trimmed().isEmpty()) return {};
    // Looks at the first character after each line feed until one is a space or a tab. The bound
    // on `at + 1` keeps a line feed at the very end from being read past.
    for (qsizetype at = bytes.indexOf('\n'); at >= 0 && at + 1 < bytes.size(); at = bytes.indexOf('\n', at + 1)) {
        const char first = bytes.at(at + 1);
        if (first != ' ' && first != '\t') continue;
        // Counts only repeats of that first character: a line starting with four spaces gives
        // width 4, one starting with a single tab gives width 1 with '\t'.
        int width = 0;
        while (at + 1 + width < bytes.size() && bytes.at(at + 1 + width) == first) ++width;
        return Layout{width, first};
    }
    // Nothing is indented. Several lines then get the default of two spaces, a single line stays
    // one line. Trimming first keeps a final line feed from counting as a second line, so "{}\n"
    // gives -1.
    return bytes.trimmed().contains('\n') ? Layout{} : Layout{-1, ' '};
}

QString defaultConfigPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is treated as if it were unset, as the XDG base directory rules
    // ask.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    // cleanPath drops a trailing slash, so "/x/" and "/x" lead to the same file.
    return QDir::cleanPath(base) + QStringLiteral("/Claude/") + configFileName;
}

Tree parseConfiguration(const QByteArray& bytes) {
    // Empty input is a parse error too, so an existing but empty file is refused here and not
    // taken for a new one.
    Tree tree = Tree::parse(bytes.cbegin(), bytes.cend());
    if (!tree.is_object()) throw NotAnObjectError();
    return tree;
}

Tree merged(Tree tree, const MCPServer& server) {
    const std::string name = claudeConfigUtf8(serverName);
    auto servers = tree.find("mcpServers");
    if (servers == tree.end()) {
        tree["mcpServers"] = Tree::object();
        // Looked up again because inserting into an ordered_json object can move its members,
        // which leaves the earlier iterator unusable.
        servers = tree.find("mcpServers");
    } else if (!servers->is_object()) {
        throw ServersNotAnObjectError();
    }
    // operator[] adds a null member when the entry is missing. The next line turns that null, or
    // another value that is no object, into an empty object.
    Tree& entry = (*servers)[name];
    if (!entry.is_object()) entry = Tree::object();
    // Kept in a named variable because items() refers to the tree it is called on, which must live
    // as long as the loop.
    const Tree ours = server.toJson();
    // Assigns key by key: {"command": "old", "x": 1} keeps "x" and gets a new "command", while
    // "args" and "env" are replaced whole and not combined with what was there.
    for (const auto& [key, value] : ours.items()) entry[key] = value;
    return tree;
}

QByteArray encode(const Tree& tree, Layout layout) {
    // nlohmann::json never escapes "/".
    return QByteArray::fromStdString(tree.dump(layout.width, layout.character) + "\n");
}

const ClientConfigurationFormat& configurationFormat() {
    // Built at the first call and kept until the program ends, so callers may hold on to the
    // reference. The values without a name are matched by position and must stay in the order in
    // which the type expects them.
    static const ClientConfigurationFormat format{
        QStringLiteral("Claude Desktop"),
        bookmarkKey,
        configFileName,
        QStringLiteral("JSON (*.json)"),
        QStringLiteral("Set Up Glimmerdeck Server"),
        [](bool updates, const QString& location, const QString& launcherPath) {
            return QStringLiteral("This will ") + (updates ? QStringLiteral("update") : QStringLiteral("create")) +
                   QStringLiteral(" the Glimmerdeck server settings in Claude Desktop.\n\nLocation: ") + location +
                   QStringLiteral("\nCommand: ") + launcherPath +
                   QStringLiteral("\n\nClaude Desktop must be fully quit and reopened after config or server "
                                  "changes.\n\nYour existing server configurations won't be affected.");
        },
        QStringLiteral("\n2. Verify the file is valid JSON\n3. Try again, or manually add the Glimmerdeck server "
                       "configuration"),
        QStringLiteral("Choose where to save the Glimmerdeck server settings."),
        false,
        {
            .cancelled = QStringLiteral("User cancelled configuration update"),
            .confirmed = QStringLiteral("User clicked Save, updating configuration"),
            .updated = QStringLiteral("Configuration updated successfully"),
            .creatingServer = QStringLiteral("Creating default Glimmerdeck server configuration"),
            .noBookmarkedFile = QStringLiteral("No security-scoped URL obtained or an error occurred retrieving it."),
            .loadingBookmarked = QStringLiteral("Attempting to load the security-scoped configuration"),
            .bookmarkedMissing = QStringLiteral("The security-scoped configuration does not exist"),
            .readingBookmarked = QStringLiteral("Loading the existing security-scoped configuration"),
            .loadedBookmarked = QStringLiteral("Successfully loaded from security-scoped URL using raw JSON"),
            .refreshingBookmark =
                QStringLiteral("Successfully loaded from security-scoped URL. Attempting to refresh bookmark."),
            .bookmarkedLoadFailed = QStringLiteral("Failed to load the security-scoped configuration"),
            .loadingDefault = QStringLiteral("Attempting to load the default configuration"),
            .loadedDefault = QStringLiteral("Successfully loaded from default path using raw JSON"),
            .bookmarkingDefault =
                QStringLiteral("Successfully loaded from default path. Attempting to save security bookmark for it."),
            .defaultMissing = QStringLiteral("The default configuration does not exist"),
            .defaultLoadFailed = QStringLiteral("Failed to load the default configuration"),
            .nothingFound = QStringLiteral("No existing config found or accessible after all attempts. Creating a new "
                                           "default configuration."),
            .bookmarkedWriteFailed = QStringLiteral("Failed to write the security-scoped configuration"),
            .defaultWriteFailed = QStringLiteral("Failed to write the default configuration"),
            .showingSavePanel = QStringLiteral("Showing save panel for new configuration location"),
            .writingSelected = QStringLiteral("Creating the configuration at the selected location"),
            .bookmarkingSelected = QStringLiteral("Creating security-scoped access for selected URL"),
            .selectedWriteFailed = QStringLiteral("Failed to write the selected configuration"),
            .noLocation = QStringLiteral("No location selected to save configuration"),
            .saved = QStringLiteral("Successfully saved the Claude Desktop configuration"),
        },
        {
            .creatingFolder = QStringLiteral("Creating the configuration directory if needed"),
            .writing = QStringLiteral("Encoding and writing configuration"),
            .creatingBookmark = QStringLiteral("Creating security-scoped configuration bookmark"),
            .bookmarkSaved = QStringLiteral("Successfully saved security-scoped bookmark"),
            .resolvingBookmark = QStringLiteral("Attempting to get security-scoped config URL"),
            .noBookmark = QStringLiteral("No bookmark data found in UserDefaults"),
            .staleBookmark = QStringLiteral("Bookmark data is stale but the configuration was resolved"),
            .bookmarkResolved = QStringLiteral("Successfully retrieved security-scoped configuration"),
            .bookmarkedReadFailed = QStringLiteral("Failed to read data from security-scoped configuration"),
            .defaultReadFailed = QStringLiteral("Failed to read data from default configuration"),
        },
        [](const QByteArray& bytes) { (void)parseConfiguration(bytes); },
        [](const std::optional<QByteArray>& existing, const QString& launcherPath) {
            // Only the command is set. The empty arguments and environment are written as well, so
            // setting up again clears whatever "args" and "env" the entry held.
            MCPServer server;
            server.command = launcherPath;
            if (!existing) return encode(merged(Tree::object(), server));
            // The layout has to come from the original bytes, since the parsed tree holds no
            // whitespace. If the file cannot be parsed or merged, the exception leaves before
            // there are bytes to write.
            return encode(merged(parseConfiguration(*existing), server), Layout::of(*existing));
        }};
    return format;
}

std::optional<QString> configuredCommand(const QByteArray& bytes) {
    // The last argument turns exceptions off: invalid JSON gives a discarded value, which is no
    // object, so the next check covers both cases.
    const nlohmann::json tree = nlohmann::json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (!tree.is_object()) return std::nullopt;
    // find() leaves the tree as it is and reports a missing key through end(), which must be ruled
    // out before the iterator is used.
    const auto servers = tree.find("mcpServers");
    if (servers == tree.end() || !servers->is_object()) return std::nullopt;
    const auto entry = servers->find(claudeConfigUtf8(serverName));
    if (entry == servers->end() || !entry->is_object()) return std::nullopt;
    const auto command = entry->find("command");
    // The order matters: get_ref throws for a value of another type, so is_string() has to be
    // asked first.
    if (command == entry->end() || !command->is_string() || command->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return QString::fromStdString(command->get<std::string>());
}

} // namespace glimmerdeck::assistant::ClaudeDesktop
