#pragma once
// A box tree over a list of axis-aligned item boxes: finds the items whose boxes may lie within a distance
// of a query box without testing them all. Leaves hold at most 8 items; a node splits the longer side of its
// box at the median of the item centres. Queries answer with candidates (every item of every leaf reached);
// callers measure them exactly.

#include <array>
#include <cstddef>
#include <vector>

namespace quivane::core {

struct BoxTree {
    using Box = std::array<double, 4>; // min x, min y, max x, max y

    struct Node {
        bool has_children = false;
        std::size_t left = 0, right = 0;
        Box box{};
        std::size_t start = 0, end = 0; // range of item_order
    };

    std::vector<std::size_t> item_order;
    std::vector<Node> nodes; // preorder; node 0 is the root
};

// Appends the node over item_order[start, end) and its subtree; returns its index. The range is not empty.
std::size_t build_box_tree_node(BoxTree& tree, const std::vector<BoxTree::Box>& boxes, std::size_t start,
                                std::size_t end);
// A tree over all boxes (empty when there are none).
BoxTree build_box_tree(const std::vector<BoxTree::Box>& boxes);
// Appends the items of every leaf under `node` whose box lies within `distance` of `query` (with a slack of
// max(1, largest absolute coordinate) × 2^-48).
void query_box_tree(const BoxTree& tree, std::size_t node, const std::vector<BoxTree::Box>& boxes,
                    const BoxTree::Box& query, std::vector<std::size_t>& output, double distance);

} // namespace quivane::core
