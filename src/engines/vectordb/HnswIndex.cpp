/*
 * Builds, searches, saves and loads a nearest-neighbour graph on top of hnswlib, working directly
 * on the graph's fields for lookups, deletion marks and serialisation. A new label goes through
 * reserve, which grows a full graph first; removal only marks an element, and searches and lookups
 * then skip it. save writes the four sections in the order of kSectionFiles and their checksums
 * last. load checks sizes, sums and link targets, and fills the graph's fields by hand in an order
 * that lets its destructor clean up when a check throws. Failed checks and file errors leave as
 * VectorDatabaseError.
 */
#include "engines/vectordb/HnswIndex.h"

#include "core/DiskFullReport.h"
#include "core/FileDescriptor.h"
#include "engines/vectordb/IndexChecksum.h"
#include "engines/vectordb/SquaredL2Distance.h"
#include "engines/vectordb/VectorDatabaseError.h"

#include <QFile>

// hnswlib's own vector code prefetches one link past the end of a list (a read beyond the
// allocation) and defines non-inline functions in its headers, so it is switched off and
// SquaredL2Space below supplies the distance. This stays the only file that includes hnswlib.
#define NO_MANUAL_VECTORIZATION
#include <hnswlib/hnswlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <queue>

namespace glimmerdeck {

namespace {

using Hnsw = hnswlib::HierarchicalNSW<float>;

// Header fields in the order of the graph's own serialisation.
struct Header {
    std::size_t offsetLevel0 = 0;
    // Capacity at the time of saving. load reads it to keep its place in the header, but allocates
    // for elementCount instead.
    std::size_t maxElements = 0;
    std::size_t elementCount = 0;
    std::size_t sizeDataPerElement = 0;
    std::size_t labelOffset = 0;
    // Where the vector starts inside an element's block, right behind the base-layer links; the
    // label follows the vector.
    std::size_t offsetData = 0;
    int maxLevel = 0;
    // Internal id of the element where a search starts; it must have links up to maxLevel.
    hnswlib::tableint enterPoint = 0;
    std::size_t maxM = 0;
    std::size_t maxM0 = 0;
    std::size_t m = 0;
    double mult = 0;
    std::size_t efConstruction = 0;
};

// Packs values back to back without padding, in the machine's own byte order and type widths. With
// 8-byte size_t the header comes to 96 bytes: eleven 8-byte values and two 4-byte ones.
class ByteWriter {
public:
    template <typename T> void pod(const T& value) {
        const auto* bytes = reinterpret_cast<const char*>(&value);
        m_bytes.insert(m_bytes.end(), bytes, bytes + sizeof(T));
    }
    const std::vector<char>& bytes() const { return m_bytes; }

private:
    std::vector<char> m_bytes;
};

// Reads values back in the order ByteWriter packed them. It keeps a reference to the bytes, so the
// vector must outlive the reader.
class ByteReader {
public:
    explicit ByteReader(const std::vector<char>& bytes) : m_bytes(bytes) {}
    template <typename T> T pod() {
        if (m_offset + sizeof(T) > m_bytes.size()) throw VectorDatabaseError(QStringLiteral("The index header is truncated."));
        T value;
        // Copying avoids a misaligned read, since a packed value may start at any offset.
        std::memcpy(&value, m_bytes.data() + m_offset, sizeof(T));
        m_offset += sizeof(T);
        return value;
    }
    bool atEnd() const { return m_offset == m_bytes.size(); }

private:
    const std::vector<char>& m_bytes;
    std::size_t m_offset = 0;
};

[[noreturn]] void failIndex(const QString& what) { throw VectorDatabaseError(what); }


QString sectionPath(const QString& folder, const char* name) { return folder + QLatin1Char('/') + QLatin1String(name); }

// Writes the parts one after another into a new file and syncs it.
void writeFile(const QString& path, std::initializer_list<std::pair<const char*, std::size_t>> parts) {
    const QByteArray native = QFile::encodeName(path);
    FileDescriptor fd(::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        DiskFullReport::noteIfFull(errno);
        failIndex(QStringLiteral("Cannot create an index file: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    for (const auto& [data, size] : parts) {
        std::size_t done = 0;
        while (done < size) {
            // One write may take fewer bytes than asked, so the loop goes on from `done`. Requests
            // are capped at 1 GiB because Linux moves slightly less than 2 GiB per call. An empty
            // part skips the loop, which leaves an empty file for an index without upper-layer
            // links.
            const ssize_t n = ::write(fd.get(), data + done, std::min<std::size_t>(size - done, std::size_t(1) << 30));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n < 0) DiskFullReport::noteIfFull(errno);
                failIndex(QStringLiteral("Cannot write an index file: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            }
            done += static_cast<std::size_t>(n);
        }
    }
    // Write errors can surface only when the data reaches the disk, so a file counts as written
    // only after this succeeds.
    if (::fsync(fd.get()) != 0) {
        DiskFullReport::noteIfFull(errno);
        failIndex(QStringLiteral("Cannot sync an index file: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    // Ownership is given up first, so that the result of close can be checked here without the
    // destructor closing the same descriptor again.
    if (::close(fd.release()) != 0) failIndex(QStringLiteral("Cannot close an index file."));
}

// Opens a section file and returns its descriptor and size.
std::pair<int, std::size_t> openSection(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) failIndex(QStringLiteral("An index file is missing."));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        failIndex(QStringLiteral("An index file cannot be read."));
    }
    return {fd, static_cast<std::size_t>(st.st_size)};
}

// Fills the whole buffer or throws. A read of 0 means the file ended early, for instance because
// it shrank after its size was taken.
void readExactly(int fd, char* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, into + done, std::min<std::size_t>(size - done, std::size_t(1) << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failIndex(QStringLiteral("An index file is truncated."));
        done += static_cast<std::size_t>(n);
    }
}

std::vector<char> readWholeSection(const QString& path) {
    auto [raw, size] = openSection(path);
    FileDescriptor fd(raw);
    std::vector<char> bytes(size);
    readExactly(fd.get(), bytes.data(), size);
    return bytes;
}

// Squared Euclidean distance, with the widest vector instructions the processor has.
class SquaredL2Space final : public hnswlib::SpaceInterface<float> {
public:
    explicit SquaredL2Space(std::size_t dimension) : m_dimension(dimension) {}
    size_t get_data_size() override { return m_dimension * sizeof(float); }
    hnswlib::DISTFUNC<float> get_dist_func() override { return SquaredL2Distance::fastest(); }
    // The graph keeps this pointer and passes it to each distance call, so the space must neither
    // move nor die before the graph.
    void* get_dist_func_param() override { return &m_dimension; }

private:
    std::size_t m_dimension;
};

} // namespace

const char* const HnswIndex::kSectionFiles[4] = {"header.bin", "data_level0.bin", "length.bin", "link_lists.bin"};
// The names above are in section order: 0 header, 1 base data, 2 link lengths, 3 upper links. The
// section list in save, the stored sums and the numbers passed to verify in load all rely on it.
const char* const HnswIndex::kChecksumFile = "checksums.bin";

struct HnswIndex::Graph {
    explicit Graph(std::size_t dimension) : space(dimension) {}
    // Declared before `hnsw`, so it is destroyed after the graph that points into it. Graph itself
    // lives on the heap, which keeps this address fixed when the owning pointer is moved.
    SquaredL2Space space;
    std::unique_ptr<Hnsw> hnsw;
};

HnswIndex::HnswIndex(std::size_t dimension, std::size_t capacity, Parameters parameters)
    : m_dimension(dimension), m_graph(std::make_unique<Graph>(dimension)) {
    if (dimension == 0) failIndex(QStringLiteral("A vector needs at least one value."));
    // A capacity of 0 is raised to 1, so the graph never asks for a block of zero bytes.
    m_graph->hnsw = std::make_unique<Hnsw>(&m_graph->space, std::max<std::size_t>(capacity, 1), parameters.m,
                                           parameters.efConstruction);
}

HnswIndex::HnswIndex(std::size_t dimension, std::unique_ptr<Graph> graph)
    : m_dimension(dimension), m_graph(std::move(graph)) {}

// Defined here because Graph is complete only in this file, and the unique_ptr needs the full type
// to delete it.
HnswIndex::~HnswIndex() = default;

std::size_t HnswIndex::liveCount() const { return m_graph->hnsw->cur_element_count - m_graph->hnsw->num_deleted_; }
std::size_t HnswIndex::elementCount() const { return m_graph->hnsw->cur_element_count; }
std::size_t HnswIndex::capacity() const { return m_graph->hnsw->max_elements_; }

void HnswIndex::reserve(std::size_t elements) {
    Hnsw& h = *m_graph->hnsw;
    if (elements <= h.max_elements_) return;
    // Growing by at least half keeps repeated single inserts from copying the graph each time. A
    // full graph of 1024 asked for 1025 grows to 1536; one of capacity 1 asked for 2 jumps to
    // 1024. Resizing reallocates the element memory, so pointers into it become invalid.
    const std::size_t grown = std::max({elements, h.max_elements_ + h.max_elements_ / 2, std::size_t(1024)});
    h.resizeIndex(grown);
}

void HnswIndex::upsert(std::uint64_t label, const float* vector) {
    Hnsw& h = *m_graph->hnsw;
    // A known label, live or marked, already has a slot, so only a new one needs room. Without
    // this step addPoint throws once the graph is full.
    if (!h.label_lookup_.count(label)) reserve(h.cur_element_count + 1);
    // For a known label hnswlib clears any deletion mark, then replaces the vector and repairs the
    // links around it.
    h.addPoint(vector, static_cast<hnswlib::labeltype>(label));
}

bool HnswIndex::remove(std::uint64_t label) {
    Hnsw& h = *m_graph->hnsw;
    const auto found = h.label_lookup_.find(label);
    // The mark is tested first because hnswlib throws when an element is marked twice.
    if (found == h.label_lookup_.end() || h.isMarkedDeleted(found->second)) return false;
    // The vector and links stay in place, so searches can still pass through the element to reach
    // others. Its slot is freed for no other label, and elementCount does not drop.
    h.markDeletedInternal(found->second);
    return true;
}

bool HnswIndex::contains(std::uint64_t label) const {
    const Hnsw& h = *m_graph->hnsw;
    const auto found = h.label_lookup_.find(label);
    return found != h.label_lookup_.end() && !h.isMarkedDeleted(found->second);
}

std::vector<float> HnswIndex::vector(std::uint64_t label) const {
    const Hnsw& h = *m_graph->hnsw;
    const auto found = h.label_lookup_.find(label);
    if (found == h.label_lookup_.end() || h.isMarkedDeleted(found->second)) return {};
    // The values are copied out, so the result stays valid after later inserts move the graph's
    // memory.
    const auto* data = reinterpret_cast<const float*>(h.getDataByInternalId(found->second));
    return std::vector<float>(data, data + m_dimension);
}

std::vector<std::uint64_t> HnswIndex::markedLabels() const {
    const Hnsw& h = *m_graph->hnsw;
    std::vector<std::uint64_t> labels;
    for (hnswlib::tableint i = 0; i < h.cur_element_count; ++i) {
        if (h.isMarkedDeleted(i)) labels.push_back(h.getExternalLabel(i));
    }
    return labels;
}

std::vector<HnswIndex::Hit> HnswIndex::search(const float* query, std::size_t k, std::size_t ef) const {
    Hnsw& h = *m_graph->hnsw;
    // Marked elements never count as hits, so k is limited to the live ones; an empty or fully
    // marked index returns before the graph is touched.
    k = std::min(k, liveCount());
    if (k == 0) return {};
    // The breadth must be at least k, or the search could not hold k candidates. It is stored in
    // the graph, so even this const method changes shared state.
    h.setEf(std::max(ef, k));
    auto queue = h.searchKnn(query, k);
    std::vector<Hit> hits(queue.size());
    // The queue gives the farthest hit first, so the result is filled from the back: distances 9,
    // 4, 1 come off in that order and land as 1, 4, 9. It is sized from the queue because a graph
    // search may find fewer than k.
    for (std::size_t i = hits.size(); i-- > 0; queue.pop()) hits[i] = {queue.top().first, queue.top().second};
    return hits;
}

std::vector<HnswIndex::Hit> HnswIndex::searchExact(const float* query, std::size_t k) const {
    const Hnsw& h = *m_graph->hnsw;
    k = std::min(k, liveCount());
    if (k == 0) return {};
    std::priority_queue<std::pair<float, hnswlib::tableint>> worst; // farthest of the best k on top
    for (hnswlib::tableint i = 0; i < h.cur_element_count; ++i) {
        if (h.isMarkedDeleted(i)) continue;
        const float d = h.fstdistfunc_(query, h.getDataByInternalId(i), h.dist_func_param_);
        // The first k live elements are taken as they come; after that a nearer one displaces the
        // farthest kept. With k = 2 and distances 5, 3, 4, the 4 replaces the 5 and the result is
        // 3, 4. On a tie with the farthest, the kept element stays.
        if (worst.size() < k) {
            worst.emplace(d, i);
        } else if (d < worst.top().first) {
            worst.pop();
            worst.emplace(d, i);
        }
    }
    std::vector<Hit> hits(worst.size());
    for (std::size_t i = hits.size(); i-- > 0; worst.pop()) hits[i] = {worst.top().first, h.getExternalLabel(worst.top().second)};
    return hits;
}

void HnswIndex::save(const QString& folder) const {
    const Hnsw& h = *m_graph->hnsw;
    // load reads these fields back in exactly this order, so a change here needs the same change
    // there and makes existing files unreadable.
    ByteWriter header;
    header.pod(h.offsetLevel0_);
    header.pod(h.max_elements_);
    header.pod(h.cur_element_count);
    header.pod(h.size_data_per_element_);
    header.pod(h.label_offset_);
    header.pod(h.offsetData_);
    header.pod(h.maxlevel_);
    header.pod(h.enterpoint_node_);
    header.pod(h.maxM_);
    header.pod(h.maxM0_);
    header.pod(h.M_);
    header.pod(h.mult_);
    header.pod(h.ef_construction_);

    std::vector<unsigned int> lengths(h.cur_element_count);
    std::size_t linkBytes = 0;
    for (std::size_t i = 0; i < h.cur_element_count; ++i) {
        // An element's level is its number of upper layers, each with one fixed-size list. With m
        // = 16 and 4-byte ids a list takes 16 * 4 + 4 = 68 bytes, so level 2 gives 136. Elements
        // only on the base layer get 0.
        lengths[i] = h.element_levels_[i] > 0 ? static_cast<unsigned int>(h.size_links_per_element_ * h.element_levels_[i]) : 0;
        linkBytes += lengths[i];
    }
    std::vector<char> links;
    links.reserve(linkBytes);
    for (std::size_t i = 0; i < h.cur_element_count; ++i) {
        if (lengths[i]) links.insert(links.end(), h.linkLists_[i], h.linkLists_[i] + lengths[i]);
    }

    // Only the slots in use are written, not the spare capacity: 1025 elements of 152 bytes give
    // 155800 bytes, even if the graph has room for 1536.
    const std::pair<const char*, std::size_t> sections[4] = {
        {header.bytes().data(), header.bytes().size()},
        {h.data_level0_memory_, h.cur_element_count * h.size_data_per_element_},
        {reinterpret_cast<const char*>(lengths.data()), lengths.size() * sizeof(unsigned int)},
        {links.data(), links.size()},
    };
    std::uint64_t sums[4];
    for (int i = 0; i < 4; ++i) {
        writeFile(sectionPath(folder, kSectionFiles[i]), {sections[i]});
        IndexChecksum sum;
        // The sum is taken from memory, not read back from the file, so bytes that went wrong on
        // the way to disk are found by load.
        sum.update(sections[i].first, sections[i].second);
        sums[i] = sum.value();
    }
    writeFile(sectionPath(folder, kChecksumFile), {{reinterpret_cast<const char*>(sums), sizeof(sums)}});
}

std::unique_ptr<HnswIndex> HnswIndex::load(const QString& folder, std::size_t dimension) {
    if (dimension == 0) failIndex(QStringLiteral("A vector needs at least one value."));
    // The sums each section must have; none for an index saved before they were kept.
    std::optional<std::array<std::uint64_t, 4>> expectedSums;
    if (QFile::exists(sectionPath(folder, kChecksumFile))) {
        const auto bytes = readWholeSection(sectionPath(folder, kChecksumFile));
        if (bytes.size() != sizeof(std::uint64_t) * 4) failIndex(QStringLiteral("The index checksums are truncated."));
        std::memcpy(expectedSums.emplace().data(), bytes.data(), bytes.size());
    }
    // Does nothing when the index has no checksum file; the structural checks below then stand
    // alone.
    const auto verify = [&](int section, const IndexChecksum& sum) {
        if (expectedSums && (*expectedSums)[section] != sum.value()) {
            failIndex(QStringLiteral("The index file %1 fails its checksum.").arg(QLatin1String(kSectionFiles[section])));
        }
    };
    const auto headerBytes = readWholeSection(sectionPath(folder, kSectionFiles[0]));
    {
        IndexChecksum sum;
        sum.update(headerBytes.data(), headerBytes.size());
        // The header is verified before it is parsed, because the sizes and offsets that follow
        // are derived from it.
        verify(0, sum);
    }
    ByteReader reader(headerBytes);
    Header hd;
    hd.offsetLevel0 = reader.pod<std::size_t>();
    hd.maxElements = reader.pod<std::size_t>();
    hd.elementCount = reader.pod<std::size_t>();
    hd.sizeDataPerElement = reader.pod<std::size_t>();
    hd.labelOffset = reader.pod<std::size_t>();
    hd.offsetData = reader.pod<std::size_t>();
    hd.maxLevel = reader.pod<int>();
    hd.enterPoint = reader.pod<hnswlib::tableint>();
    hd.maxM = reader.pod<std::size_t>();
    hd.maxM0 = reader.pod<std::size_t>();
    hd.m = reader.pod<std::size_t>();
    hd.mult = reader.pod<double>();
    hd.efConstruction = reader.pod<std::size_t>();
    if (!reader.atEnd()) failIndex(QStringLiteral("The index header has an unexpected size."));

    // Everything is checked before the graph is built, so a damaged file can never steer a search
    // outside the graph's memory.
    const std::size_t linksLevel0 = hd.maxM0 * sizeof(hnswlib::tableint) + sizeof(hnswlib::linklistsizeint);
    const std::size_t linksPerElement = hd.maxM * sizeof(hnswlib::tableint) + sizeof(hnswlib::linklistsizeint);
    const std::size_t dataSize = dimension * sizeof(float);
    // The offsets are recomputed from `dimension`, so an index made for another dimension fails
    // here. Ids are 32-bit, which limits the element count, and the bound on m keeps a list's
    // count within its 16-bit field. An empty graph has no entry point or top level, so those two
    // are tested only when there are elements.
    const bool consistent = hd.offsetLevel0 == 0 && hd.offsetData == linksLevel0 &&
                            hd.labelOffset == linksLevel0 + dataSize &&
                            hd.sizeDataPerElement == linksLevel0 + dataSize + sizeof(hnswlib::labeltype) &&
                            hd.m >= 2 && hd.m <= 10000 && hd.maxM == hd.m && hd.maxM0 == 2 * hd.m &&
                            hd.elementCount < (std::size_t(1) << 32) && std::isfinite(hd.mult) && hd.mult > 0 &&
                            (hd.elementCount == 0 ? true : hd.enterPoint < hd.elementCount && hd.maxLevel >= 0 && hd.maxLevel < 64);
    if (!consistent) failIndex(QStringLiteral("The index header does not match this collection."));

    auto [lengthFdRaw, lengthSize] = openSection(sectionPath(folder, kSectionFiles[2]));
    FileDescriptor lengthFd(lengthFdRaw);
    // Comparing with the real file size before allocating keeps a wrong element count from
    // requesting a huge buffer.
    if (lengthSize != hd.elementCount * sizeof(unsigned int)) failIndex(QStringLiteral("The index link lengths are inconsistent."));
    std::vector<unsigned int> lengths(hd.elementCount);
    readExactly(lengthFd.get(), reinterpret_cast<char*>(lengths.data()), lengthSize);
    {
        IndexChecksum sum;
        sum.update(lengths.data(), lengthSize);
        verify(2, sum);
    }
    std::size_t linkBytes = 0;
    for (unsigned int length : lengths) {
        // Each length must be a whole number of lists: with 68-byte lists, 136 means level 2,
        // while 100 is rejected.
        if (length % linksPerElement != 0 || length / linksPerElement > 64) failIndex(QStringLiteral("The index link lengths are inconsistent."));
        linkBytes += length;
    }

    auto [dataFdRaw, dataSizeOnDisk] = openSection(sectionPath(folder, kSectionFiles[1]));
    FileDescriptor dataFd(dataFdRaw);
    auto [linksFdRaw, linksSizeOnDisk] = openSection(sectionPath(folder, kSectionFiles[3]));
    FileDescriptor linksFd(linksFdRaw);
    if (dataSizeOnDisk != hd.elementCount * hd.sizeDataPerElement || linksSizeOnDisk != linkBytes) {
        failIndex(QStringLiteral("The index files do not match their header."));
    }

    auto graph = std::make_unique<Graph>(dimension);
    // The graph's file constructor trusts its input; the fields are filled here instead, starting
    // from a state its destructor can always undo.
    graph->hnsw = std::make_unique<Hnsw>(&graph->space);
    Hnsw& h = *graph->hnsw;
    h.cur_element_count = 0;
    h.data_level0_memory_ = nullptr;
    h.linkLists_ = nullptr;
    h.visited_list_pool_ = nullptr;
    h.num_deleted_ = 0;
    h.metric_distance_computations = 0;
    h.metric_hops = 0;

    // The graph is sized to its elements without spare room, so the first new label after a load
    // makes reserve grow it.
    const std::size_t maxElements = std::max<std::size_t>(hd.elementCount, 1);
    h.offsetLevel0_ = hd.offsetLevel0;
    h.max_elements_ = maxElements;
    h.size_data_per_element_ = hd.sizeDataPerElement;
    h.label_offset_ = hd.labelOffset;
    h.offsetData_ = hd.offsetData;
    h.maxlevel_ = hd.elementCount ? hd.maxLevel : -1;
    h.enterpoint_node_ = hd.elementCount ? hd.enterPoint : static_cast<hnswlib::tableint>(-1);
    h.maxM_ = hd.maxM;
    h.maxM0_ = hd.maxM0;
    h.M_ = hd.m;
    h.mult_ = hd.mult;
    h.revSize_ = 1.0 / hd.mult;
    h.ef_construction_ = hd.efConstruction;
    // Only a starting value; search sets the breadth on each call.
    h.ef_ = 10;
    h.data_size_ = graph->space.get_data_size();
    h.fstdistfunc_ = graph->space.get_dist_func();
    h.dist_func_param_ = graph->space.get_dist_func_param();
    h.size_links_per_element_ = linksPerElement;
    h.size_links_level0_ = linksLevel0;
    // Fixed seeds make the layers drawn for later inserts repeatable after a load.
    h.level_generator_.seed(100);
    h.update_probability_generator_.seed(101);

    // hnswlib releases and resizes these blocks with free and realloc, so they must come from
    // malloc and calloc, not new.
    h.data_level0_memory_ = static_cast<char*>(std::malloc(maxElements * hd.sizeDataPerElement));
    h.linkLists_ = static_cast<char**>(std::calloc(maxElements, sizeof(char*)));
    if (!h.data_level0_memory_ || !h.linkLists_) throw std::bad_alloc();
    readExactly(dataFd.get(), h.data_level0_memory_, hd.elementCount * hd.sizeDataPerElement);
    {
        IndexChecksum sum;
        sum.update(h.data_level0_memory_, hd.elementCount * hd.sizeDataPerElement);
        verify(1, sum);
    }
    // A mutex can be neither copied nor moved, so each lock vector is built at full size and
    // swapped in.
    std::vector<std::mutex>(maxElements).swap(h.link_list_locks_);
    std::vector<std::mutex>(Hnsw::max_update_element_locks).swap(h.link_list_update_locks_);
    h.visited_list_pool_ = new hnswlib::VisitedListPool(1, static_cast<int>(maxElements));
    h.element_levels_ = std::vector<int>(maxElements, 0);

    // Tests one link list: the count must fit the room the list has, and each id must name an
    // existing element, because a search turns ids into memory offsets without checking them. The
    // ids start right behind the count word, hence `list + 1`.
    auto checkLinks = [&](const hnswlib::linklistsizeint* list, std::size_t maxCount) {
        const auto count = h.getListCount(const_cast<hnswlib::linklistsizeint*>(list));
        if (count > maxCount) return false;
        const auto* ids = reinterpret_cast<const hnswlib::tableint*>(list + 1);
        for (unsigned short j = 0; j < count; ++j) {
            if (ids[j] >= hd.elementCount) return false;
        }
        return true;
    };
    IndexChecksum linkSum;
    for (std::size_t i = 0; i < hd.elementCount; ++i) {
        const int level = static_cast<int>(lengths[i] / linksPerElement);
        // Searches start at the top level, so no element may reach above it.
        if (level > hd.maxLevel) failIndex(QStringLiteral("The index graph is inconsistent."));
        h.element_levels_[i] = level;
        if (level > 0) {
            h.linkLists_[i] = static_cast<char*>(std::malloc(lengths[i]));
            if (!h.linkLists_[i]) throw std::bad_alloc();
            h.cur_element_count = i + 1; // from here on the destructor frees this list
            // The lists lie in the file one after another without separators, so they must be read
            // in element order. The sum is fed list by list, whereas save feeds the same bytes as
            // one block.
            readExactly(linksFd.get(), h.linkLists_[i], lengths[i]);
            linkSum.update(h.linkLists_[i], lengths[i]);
        }
    }
    verify(3, linkSum);
    h.cur_element_count = hd.elementCount;
    // A second pass is needed because links may point to elements with higher ids, and the
    // accessors need the base data and all upper lists in place.
    for (hnswlib::tableint i = 0; i < hd.elementCount; ++i) {
        bool ok = checkLinks(h.get_linklist0(i), hd.maxM0);
        for (int level = 1; ok && level <= h.element_levels_[i]; ++level) ok = checkLinks(h.get_linklist(i, level), hd.maxM);
        if (!ok) failIndex(QStringLiteral("The index graph is inconsistent."));
        // The label lookup is not stored, so it is rebuilt from the label in each element's block.
        // A repeated label would leave one of its elements out of reach of upsert and remove.
        if (!h.label_lookup_.emplace(h.getExternalLabel(i), i).second) failIndex(QStringLiteral("The index holds a label twice."));
        // The deletion mark sits in the count word of the base-layer list and so returns with the
        // data; only the total has to be counted again.
        if (h.isMarkedDeleted(i)) ++h.num_deleted_;
    }
    // A search descends from the entry point starting at the top level, so that element must own a
    // list on each level up to it.
    if (hd.elementCount && h.element_levels_[hd.enterPoint] != hd.maxLevel) failIndex(QStringLiteral("The index graph is inconsistent."));
    // The constructor taking a graph is private, which make_unique cannot call.
    return std::unique_ptr<HnswIndex>(new HnswIndex(dimension, std::move(graph)));
}

} // namespace glimmerdeck
