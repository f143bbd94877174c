// BinaryIndex: approximate nearest neighbours among 256-bit binary descriptors (ORB), built
// for one index over every loaded target.
//
// A vocabulary tree: the descriptors are split recursively into `branching` clusters by
// binary k-means (each centre the bitwise majority of its members) until a leaf holds at most
// `leafSize`. A query walks down to the nearest leaf and then, best branch first (a
// priority queue on the distance to each branch's centre), into further leaves until it has
// compared `checks` descriptors. The cost of a query is a few dozen centre comparisons per
// level plus `checks`, so it grows with the logarithm of the number of descriptors rather
// than with it: a hundred targets cost little more than one.
//
// OpenCV's FLANN indexes were measured first (bench/tracking_bench.cpp): LSH degrades badly
// as targets are added (ORB's bits are not uniform, so a few buckets fill up) and its
// hierarchical index carries several milliseconds of overhead per frame.
//
// Building a hundred targets' index takes a while (about a second); it can be stopped.
// Thread safety: build once; search() is const and may run on several threads at once.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

namespace velmo::tracking {

struct BinaryIndexSettings {
    int branching = 16;
    int leafSize = 64;
    int checks = 96;
    int iterations = 4;  // k-means rounds per split
};

struct Neighbour {
    int row = -1;
    int distance = 257;
};

class BinaryIndex {
public:
    using Descriptor = std::array<uint64_t, 4>;

    BinaryIndex() = default;
    // `descriptors`: CV_8U rows of 32 bytes. A build that sees `stop` set gives up, leaving
    // the index empty, and returns false.
    bool build(const cv::Mat& descriptors, BinaryIndexSettings settings = {}, const std::atomic<bool>* stop = nullptr);
    size_t size() const { return rows_.size(); }

    // The (approximately) nearest `k` rows to each query row, nearest first; missing ones
    // have row -1.
    void search(const cv::Mat& queries, int k, std::vector<Neighbour>& out) const;

    static int distance(const Descriptor& a, const Descriptor& b);

    // The tree's shape, for tests and benchmarks.
    struct Shape {
        int depth = 0, leaves = 0, largestLeaf = 0;
    };
    Shape shape() const;

private:
    struct Node {
        Descriptor centre{};
        int firstChild = -1, childCount = 0;  // inner node: children nodes_[first..first+count)
        int firstRow = 0, rowCount = 0;       // leaf: order_[first..first+count)
    };
    void searchOne(const Descriptor& query, int k, Neighbour* out, std::vector<std::pair<int, int>>& heap) const;

    BinaryIndexSettings settings_;
    std::vector<Descriptor> rows_;  // while building: by row; then: grouped by leaf, as order_
    std::vector<int> order_;        // the row number of each position, grouped by leaf
    std::vector<Node> nodes_;
};

}  // namespace velmo::tracking
