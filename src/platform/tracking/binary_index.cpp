/*
 * Groups 256-bit descriptors into a tree of clusters and answers nearest-neighbour queries by
 * visiting a limited number of rows, so results are approximate. The build comes first: it splits
 * ranges of order_ from the top down, making each a leaf or a set of child nodes, then rearranges
 * rows_ to match. From then on slot i of rows_ is the caller's row order_[i]. A query walks nodes_
 * by distance to their centres and translates the slots it finds back through order_.
 */
#include "platform/tracking/binary_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

namespace velmo::tracking {
namespace {

uint64_t nextRandom(uint64_t& state) {
    // splitmix64: deterministic, so the same targets always give the same tree.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

// Hamming distance over four 64-bit words, so 0 to 256; 257 serves elsewhere as a start value
// above any real distance.
int BinaryIndex::distance(const Descriptor& a, const Descriptor& b) {
    return std::popcount(a[0] ^ b[0]) + std::popcount(a[1] ^ b[1]) + std::popcount(a[2] ^ b[2]) + std::popcount(a[3] ^ b[3]);
}

// Each row must hold at least 32 bytes, since that many are copied. `stop` is polled once per
// node, so a large node finishes its clustering first; a stopped build returns false and leaves
// the index empty.
bool BinaryIndex::build(const cv::Mat& descriptors, BinaryIndexSettings settings, const std::atomic<bool>* stop) {
    settings_ = settings;
    // std::clamp below needs an upper bound of at least 2, and a leafSize of at least 2 means a
    // node being split has 3 members or more.
    settings_.branching = std::max(2, settings_.branching);
    settings_.leafSize = std::max(settings_.branching, settings_.leafSize);
    rows_.assign(static_cast<size_t>(descriptors.rows), Descriptor{});
    for (int r = 0; r < descriptors.rows; ++r) std::memcpy(rows_[static_cast<size_t>(r)].data(), descriptors.ptr<uint8_t>(r), 32);
    order_.resize(rows_.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<int>(i);
    nodes_.clear();
    nodes_.push_back(Node{});
    if (rows_.empty()) return true;
    uint64_t seed = 0x5EED;
    // Iterative splitting: (node, begin, end) of order_.
    struct Work {
        int node, begin, end;
    };
    std::vector<Work> work{{0, 0, static_cast<int>(order_.size())}};
    while (!work.empty()) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            rows_.clear();
            order_.clear();
            nodes_.clear();
            return false;
        }
        const Work w = work.back();
        work.pop_back();
        if (w.end - w.begin <= settings_.leafSize) {
            nodes_[static_cast<size_t>(w.node)].firstRow = w.begin;
            nodes_[static_cast<size_t>(w.node)].rowCount = w.end - w.begin;
            continue;
        }
        const int first = static_cast<int>(nodes_.size());
        // No more clusters than needed for leaves of about leafSize: splitting a small node 16
        // ways leaves slivers that a query must visit one by one.
        const int k = std::clamp((w.end - w.begin + settings_.leafSize - 1) / settings_.leafSize, 2, settings_.branching);
        // k-means++ seeding (as vocabulary trees of ORB descriptors do): each further centre is
        // drawn with a probability growing with its distance to the nearest centre so far, so
        // the centres spread and no cluster swallows its node.
        std::vector<Descriptor> centres;
        centres.reserve(static_cast<size_t>(k));
        const int n = w.end - w.begin;
        std::vector<int> nearest(static_cast<size_t>(n), 257);
        centres.push_back(rows_[static_cast<size_t>(order_[static_cast<size_t>(w.begin + static_cast<int>(nextRandom(seed) % static_cast<uint64_t>(n)))])]);
        while (static_cast<int>(centres.size()) < k) {
            uint64_t total = 0;
            for (int i = 0; i < n; ++i) {
                // Measuring against the newest centre is enough, because `nearest` already holds
                // the minimum over the earlier ones.
                const int dist = distance(rows_[static_cast<size_t>(order_[static_cast<size_t>(w.begin + i)])], centres.back());
                nearest[static_cast<size_t>(i)] = std::min(nearest[static_cast<size_t>(i)], dist);
                total += static_cast<uint64_t>(nearest[static_cast<size_t>(i)]) * static_cast<uint64_t>(nearest[static_cast<size_t>(i)]);
            }
            if (total == 0) break;  // every member equals a centre already
            // A draw weighted by squared distance: weights 4, 0, 9 total 13, and a pick of 5
            // passes the first with 1 left, skips the zero and lands on the third. A copy of a
            // centre weighs 0 and cannot be drawn.
            uint64_t pick = nextRandom(seed) % total;
            int chosen = n - 1;
            for (int i = 0; i < n; ++i) {
                const uint64_t weight = static_cast<uint64_t>(nearest[static_cast<size_t>(i)]) * static_cast<uint64_t>(nearest[static_cast<size_t>(i)]);
                if (pick < weight) {
                    chosen = i;
                    break;
                }
                pick -= weight;
            }
            centres.push_back(rows_[static_cast<size_t>(order_[static_cast<size_t>(w.begin + chosen)])]);
        }
        const int clusters = static_cast<int>(centres.size());
        std::vector<int> assignment(static_cast<size_t>(w.end - w.begin));
        // A centre is the bitwise majority of its members; a few thousand of them, evenly
        // picked, decide it as well as all of a large node's, at a fraction of the cost.
        const int voteStride = std::max(1, n / 4096);
        // The last round only assigns, so the centres stored in the children are the ones their
        // members were compared with. With zero iterations the assignment stays at cluster 0 and
        // the node becomes one leaf.
        for (int round = 0; round < settings_.iterations; ++round) {
            std::vector<std::array<int, 256>> votes(static_cast<size_t>(clusters));
            std::vector<int> counts(static_cast<size_t>(clusters), 0);
            for (auto& v : votes) v.fill(0);
            for (int i = w.begin; i < w.end; ++i) {
                const Descriptor& d = rows_[static_cast<size_t>(order_[static_cast<size_t>(i)])];
                int best = 0, bestDistance = 257;
                for (int c = 0; c < clusters; ++c) {
                    const int dist = distance(d, centres[static_cast<size_t>(c)]);
                    if (dist < bestDistance) {
                        bestDistance = dist;
                        best = c;
                    }
                }
                assignment[static_cast<size_t>(i - w.begin)] = best;
                if (round + 1 == settings_.iterations || (i - w.begin) % voteStride != 0) continue;
                ++counts[static_cast<size_t>(best)];
                auto& v = votes[static_cast<size_t>(best)];
                for (int bit = 0; bit < 256; ++bit) v[static_cast<size_t>(bit)] += static_cast<int>((d[static_cast<size_t>(bit >> 6)] >> (bit & 63)) & 1u);
            }
            if (round + 1 == settings_.iterations) break;
            for (int c = 0; c < clusters; ++c) {
                if (counts[static_cast<size_t>(c)] == 0) continue;  // keep an empty cluster's old centre
                Descriptor centre{};
                for (int bit = 0; bit < 256; ++bit) {
                    // A strict majority: with 4 voters, 2 set bits give 4 > 4, which is false, and
                    // the bit stays 0.
                    if (2 * votes[static_cast<size_t>(c)][static_cast<size_t>(bit)] > counts[static_cast<size_t>(c)]) {
                        centre[static_cast<size_t>(bit >> 6)] |= uint64_t{1} << (bit & 63);
                    }
                }
                centres[static_cast<size_t>(c)] = centre;
            }
        }
        // Group the members by cluster; drop empty clusters.
        std::vector<int> members(order_.begin() + w.begin, order_.begin() + w.end);
        int at = w.begin;
        std::vector<std::pair<Descriptor, std::pair<int, int>>> children;
        for (int c = 0; c < clusters; ++c) {
            const int start = at;
            for (size_t i = 0; i < members.size(); ++i) {
                if (assignment[i] == c) order_[static_cast<size_t>(at++)] = members[i];
            }
            if (at > start) children.push_back({centres[static_cast<size_t>(c)], {start, at}});
        }
        if (children.size() < 2) {
            // Identical descriptors cannot be split: a big leaf, searched whole.
            nodes_[static_cast<size_t>(w.node)].firstRow = w.begin;
            nodes_[static_cast<size_t>(w.node)].rowCount = w.end - w.begin;
            continue;
        }
        // At least two children are non-empty, so each has fewer rows than this node and the
        // splitting ends. They are appended next to each other, starting at the index `first` took
        // beforehand.
        nodes_[static_cast<size_t>(w.node)].firstChild = first;
        nodes_[static_cast<size_t>(w.node)].childCount = static_cast<int>(children.size());
        for (const auto& [centre, range] : children) {
            Node child;
            child.centre = centre;
            nodes_.push_back(child);
            work.push_back({static_cast<int>(nodes_.size()) - 1, range.first, range.second});
        }
    }
    // Leaves' descriptors side by side, so a leaf is one sequential read.
    std::vector<Descriptor> byLeaf(rows_.size());
    // order_ {2, 0, 1} puts the caller's row 2 in slot 0; order_ is kept so that a hit there is
    // reported as row 2.
    for (size_t i = 0; i < order_.size(); ++i) byLeaf[i] = rows_[static_cast<size_t>(order_[i])];
    rows_ = std::move(byLeaf);
    return true;
}

// Fills k slots in order of rising distance; slots without a row keep the default Neighbour. k
// must be at least 1 and the tree must have a root. `heap` is scratch space, reused between
// queries to save allocations.
void BinaryIndex::searchOne(const Descriptor& query, int k, Neighbour* out, std::vector<std::pair<int, int>>& heap) const {
    for (int i = 0; i < k; ++i) out[i] = Neighbour{};
    // Inserts from the back and drops the worst: with k 2 and distances 10 and 30, a 20 leaves 10
    // and 20. An equal distance does not displace an earlier row.
    auto offer = [&](int row, int dist) {
        if (dist >= out[k - 1].distance) return;
        int i = k - 1;
        while (i > 0 && out[i - 1].distance > dist) {
            out[i] = out[i - 1];
            --i;
        }
        out[i] = Neighbour{row, dist};
    };
    // A min-heap of (distance to centre, node) over branches not taken yet.
    heap.clear();
    const auto later = std::greater<std::pair<int, int>>();
    auto push = [&](int dist, int node) {
        heap.emplace_back(dist, node);
        std::push_heap(heap.begin(), heap.end(), later);
    };
    push(0, 0);
    int checked = 0;
    // The limit is tested between leaves, so a started leaf is scanned whole: with checks 100 and
    // leaves of 32 rows, the search ends after the fourth, at 128.
    while (!heap.empty() && checked < settings_.checks) {
        std::pop_heap(heap.begin(), heap.end(), later);
        int node = heap.back().second;
        heap.pop_back();
        // Down to a leaf through the nearest child, remembering the others.
        while (nodes_[static_cast<size_t>(node)].childCount > 0) {
            const Node& n = nodes_[static_cast<size_t>(node)];
            int best = -1, bestDistance = 257;
            for (int c = n.firstChild; c < n.firstChild + n.childCount; ++c) {
                const int dist = distance(query, nodes_[static_cast<size_t>(c)].centre);
                // Distances 40, 25 and 60 push 40 when 25 beats it, then push 60, and the descent
                // goes to 25. A child is either taken or put in the heap, so no leaf is visited
                // twice.
                if (dist < bestDistance) {
                    if (best >= 0) push(bestDistance, best);
                    bestDistance = dist;
                    best = c;
                } else {
                    push(dist, c);
                }
            }
            node = best;
        }
        const Node& leaf = nodes_[static_cast<size_t>(node)];
        for (int i = leaf.firstRow; i < leaf.firstRow + leaf.rowCount; ++i) {
            offer(order_[static_cast<size_t>(i)], distance(query, rows_[static_cast<size_t>(i)]));
        }
        checked += leaf.rowCount;
    }
}

// Walks the tree with an explicit stack, counting the root as depth 1. Without nodes, as after a
// stopped build, the default Shape comes back.
BinaryIndex::Shape BinaryIndex::shape() const {
    Shape shape;
    if (nodes_.empty()) return shape;
    std::vector<std::pair<int, int>> stack{{0, 1}};
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        const Node& n = nodes_[static_cast<size_t>(node)];
        shape.depth = std::max(shape.depth, depth);
        if (n.childCount == 0) {
            ++shape.leaves;
            shape.largestLeaf = std::max(shape.largestLeaf, n.rowCount);
        }
        for (int c = n.firstChild; c < n.firstChild + n.childCount; ++c) stack.push_back({c, depth + 1});
    }
    return shape;
}

void BinaryIndex::search(const cv::Mat& queries, int k, std::vector<Neighbour>& out) const {
    // Query q owns the k slots from q * k on, also when fewer rows are found.
    out.assign(static_cast<size_t>(queries.rows) * static_cast<size_t>(k), Neighbour{});
    // searchOne() reads the root and out[k - 1] without checking, so an index without rows and a k
    // of 0 have to end here.
    if (rows_.empty() || k <= 0) return;
    std::vector<std::pair<int, int>> heap;
    heap.reserve(256);
    for (int q = 0; q < queries.rows; ++q) {
        Descriptor d;
        std::memcpy(d.data(), queries.ptr<uint8_t>(q), 32);
        searchOne(d, k, out.data() + static_cast<size_t>(q) * static_cast<size_t>(k), heap);
    }
}

}  // namespace velmo::tracking
