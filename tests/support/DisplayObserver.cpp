/*
 * Asks an X server what is on screen over an XCB connection of its own, turning replies into Qt
 * values. topLevels() does the main work by walking the root window's children; the lists, the
 * lookup by title and the focus query read its result. Between calls just the connection, the root
 * window and two atoms are kept, so an answer is a snapshot. Windows of other programs can vanish
 * between two queries: a missing reply then skips that window or gives an empty result. The
 * queries need a connection, so isConnected() must hold first.
 */
#include "support/DisplayObserver.h"

#include <xcb/xcb.h>

#include <QThread>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace glimmerdeck::test {

namespace {

template <class Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

// XCB allocates replies with malloc() and leaves freeing them to the caller, hence free() and not
// delete. A null reply may be wrapped too: unique_ptr then skips the deleter, and the callers test
// for it.
template <class Reply>
ReplyPointer<Reply> owned(Reply* reply) {
    return ReplyPointer<Reply>(reply, &std::free);
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    // The 0 turns only_if_exists off: the server creates an atom it does not know yet, so
    // XCB_ATOM_NONE means that the request itself failed.
    const auto reply =
        owned(xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The property's bytes, empty when the window has none of that type.
QByteArray propertyBytes(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    // The length counts 32-bit units, so 1024 reads at most 4096 bytes. A missing property comes
    // back with format 0 and one of another type without value bytes; both end as an empty array.
    const auto reply = owned(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr));
    if (!reply || reply->format != 8) return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()));
}

} // namespace

DisplayObserver::DisplayObserver(const QByteArray& displayName) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(displayName.constData(), &screenNumber);
    // xcb_connect() returns an object even when it fails, so the error has to be asked for and the
    // object still released. m_connection stays null then.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // The roots come as an iterator, which has to be stepped to the screen the display name
    // picked: ":1.2" gives 2 and takes two steps.
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    m_root = screens.data->root;
    m_netWmName = internAtom(m_connection, "_NET_WM_NAME");
    m_utf8String = internAtom(m_connection, "UTF8_STRING");
}

DisplayObserver::~DisplayObserver() {
    if (m_connection) xcb_disconnect(m_connection);
}

QString DisplayObserver::titleOf(quint32 window) const {
    QByteArray title = propertyBytes(m_connection, window, m_netWmName, m_utf8String);
    // A client may set just the older WM_NAME; the UTF-8 title wins when both are there.
    if (title.isEmpty()) title = propertyBytes(m_connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    return QString::fromUtf8(title);
}

// The titled window at or below `window` (a window manager's frame holds its client a level or two
// down), with its place on the screen; none when nothing there has a title.
std::optional<std::pair<QString, QRect>> DisplayObserver::titledClient(quint32 window, int depth) const {
    const QString title = titleOf(window);
    if (!title.isEmpty()) {
        const auto geometry = owned(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
        // A window's geometry is relative to its parent, which may be a frame, so its origin is
        // translated to the root. Without borders, a client at (4, 24) in a frame at (100, 50) is
        // placed at (104, 74).
        const auto onRoot = owned(xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
        if (!geometry || !onRoot) return std::nullopt;
        return std::pair(title, QRect(onRoot->dst_x, onRoot->dst_y, geometry->width, geometry->height));
    }
    // `depth` is the number of levels still to go down: 2 tries the window, its children and its
    // grandchildren. A child's whole subtree is tried before its next sibling.
    if (depth == 0) return std::nullopt;
    const auto tree = owned(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
    if (!tree) return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        if (auto found = titledClient(children[i], depth - 1)) return found;
    return std::nullopt;
}

std::vector<DisplayObserver::TopLevel> DisplayObserver::topLevels() const {
    std::vector<TopLevel> found;
    const auto tree = owned(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree) return found;
    // The server lists children bottom to top, and `found` keeps that order; window() relies on
    // it.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t child = children[i];
        const auto attributes =
            owned(xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, child), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        if (auto client = titledClient(child, 2)) {
            // The id is that of the root's child, perhaps a frame, while title and place are the
            // client's. focusedTitle() compares with this id.
            found.push_back({child, client->first, client->second});
            continue;
        }
        // The parent is the root here, so the geometry is already in screen coordinates.
        const auto geometry = owned(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, child), nullptr));
        if (!geometry) continue;
        found.push_back({child, QString(), QRect(geometry->x, geometry->y, geometry->width, geometry->height)});
    }
    return found;
}

bool DisplayObserver::hasWindowManager() const {
    const xcb_atom_t check = internAtom(m_connection, "_NET_SUPPORTING_WM_CHECK");
    const auto reply =
        owned(xcb_get_property_reply(m_connection, xcb_get_property(m_connection, 0, m_root, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
    // One window id is a single 32-bit value, thus 4 bytes. Where the root lacks the property, the
    // format is 0.
    return reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) == 4;
}

std::vector<std::pair<QString, QRect>> DisplayObserver::windows() const {
    std::vector<std::pair<QString, QRect>> shown;
    for (const TopLevel& topLevel : topLevels()) shown.emplace_back(topLevel.title, topLevel.frame);
    return shown;
}

QStringList DisplayObserver::windowTitles() const {
    QStringList titles;
    for (const TopLevel& topLevel : topLevels()) titles.append(topLevel.title);
    return titles;
}

std::optional<QRect> DisplayObserver::window(const QString& title) const {
    // Searched from the end, because the topmost window comes last: of two with the same title the
    // upper one is found.
    const std::vector<TopLevel> windows = topLevels();
    for (auto topLevel = windows.rbegin(); topLevel != windows.rend(); ++topLevel)
        if (topLevel->title == title) return topLevel->frame;
    return std::nullopt;
}

QString DisplayObserver::focusedTitle() const {
    const auto focus = owned(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    if (!focus) return {};
    // The focus may sit on a child of the top-level: walk up to the root's child.
    xcb_window_t window = focus->focus;
    // No focus is id 0 and skips the loop. PointerRoot is id 1, which is no window, so the tree
    // query fails and the title is empty. The root itself matches no top-level below.
    while (window != XCB_NONE && window != m_root) {
        const auto tree = owned(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
        if (!tree) return {};
        if (tree->parent == m_root) break;
        window = tree->parent;
    }
    for (const TopLevel& topLevel : topLevels())
        if (topLevel.id == window) return topLevel.title;
    return {};
}

bool DisplayObserver::waitForWindow(const QString& title, std::chrono::milliseconds timeout, bool shown) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Looked at before the clock, so a zero timeout still checks once.
        if (window(title).has_value() == shown) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        QThread::msleep(50); // another process's window: nothing to wait on but time
    }
}

QImage DisplayObserver::grab() const {
    const auto geometry = owned(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_root), nullptr));
    if (!geometry) return {};
    const auto image = owned(xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, 0, 0, geometry->width, geometry->height, ~0u),
        nullptr));
    // A 24-bit screen comes as 32 bits a pixel, blue first: the layout of QImage::Format_RGB32 here.
    if (!image || image->depth != 24 ||
        xcb_get_image_data_length(image.get()) != int(geometry->width) * int(geometry->height) * 4)
        return {};
    // QImage only wraps the reply's buffer, which is freed on return, so the pixels must be
    // copied. The length check above ensures rows of width * 4 bytes: 800 x 600 pixels need
    // 1920000.
    return QImage(xcb_get_image_data(image.get()), geometry->width, geometry->height, geometry->width * 4,
                  QImage::Format_RGB32)
        .copy();
}

} // namespace glimmerdeck::test
