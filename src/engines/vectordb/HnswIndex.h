#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace glimmerdeck {

// One collection's nearest-neighbour index: an HNSW graph over squared L2 distance, keyed by 64-bit
// labels. Deleting marks an element; adding under a marked label reuses its slot. Not thread-safe:
// the owner serialises all calls.
//
// On disk the index is four files in one folder, the sections of the graph's own serialisation:
// "header.bin" (parameters), "data_level0.bin" (vectors, labels and base-layer links),
// "length.bin" (byte size of each element's upper-layer links) and "link_lists.bin" (those links);
// beside them "checksums.bin" holds a checksum of each of the four, so that damage inside the vectors,
// which no structural check can see, is found at load. An index saved without it is checked by its
// structure alone.
class HnswIndex {
public:
    struct Parameters {
        std::size_t m = 16;
        std::size_t efConstruction = 64;
    };
    using Hit = std::pair<float, std::uint64_t>; // squared distance, label

    HnswIndex(std::size_t dimension, std::size_t capacity, Parameters parameters);
    ~HnswIndex();
    HnswIndex(const HnswIndex&) = delete;
    HnswIndex& operator=(const HnswIndex&) = delete;

    // Reads the four files from `folder`; throws VectorDatabaseError when they are missing,
    // inconsistent or made for another dimension.
    static std::unique_ptr<HnswIndex> load(const QString& folder, std::size_t dimension);
    // Writes the four files into `folder`, each synced to disk; the caller makes the set visible
    // atomically.
    void save(const QString& folder) const;

    static const char* const kSectionFiles[4];
    static const char* const kChecksumFile;

    std::size_t dimension() const { return m_dimension; }
    std::size_t liveCount() const;
    std::size_t elementCount() const; // live and marked
    std::size_t capacity() const;

    // Grows the capacity geometrically so that `elements` fit.
    void reserve(std::size_t elements);
    // Inserts, replaces, or revives a marked label with a new vector of dimension() values.
    void upsert(std::uint64_t label, const float* vector);
    // Marks the label deleted; false when it is absent or already marked.
    bool remove(std::uint64_t label);
    bool contains(std::uint64_t label) const;
    std::vector<float> vector(std::uint64_t label) const; // empty when absent
    std::vector<std::uint64_t> markedLabels() const;

    // The k nearest live elements, nearest first: by graph search with breadth `ef`, or by
    // comparing against every element.
    std::vector<Hit> search(const float* query, std::size_t k, std::size_t ef) const;
    std::vector<Hit> searchExact(const float* query, std::size_t k) const;

private:
    struct Graph;
    HnswIndex(std::size_t dimension, std::unique_ptr<Graph> graph);

    std::size_t m_dimension;
    std::unique_ptr<Graph> m_graph;
};

} // namespace glimmerdeck
