/*
 * Builds a binary tree of bounding boxes over item indices and collects the items that may lie
 * within a distance of a query box. Nodes sit in one vector and refer to each other by index, each
 * covering a range of a shared item order that the build partitions in place. Queries stop at
 * whole leaves, so their output is a list of candidates, not exact hits.
 */
#include "core/geometry/box_tree.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/model/result.hpp"
#include "core/util/numeric.hpp"

namespace quivane::core {

namespace {

using util::nan_max;
using util::nan_min;

// The IEEE-754 total order of doubles as a signed integer key.
std::int64_t total_order_key(double v) {
    auto bits = std::bit_cast<std::int64_t>(v);
    // Flipping the lower bits of negatives makes larger magnitudes sort lower; -0.0 becomes -1,
    // just below +0.0 at 0. NaN gets a fixed place too, which keeps the comparison below a valid
    // ordering.
    return bits < 0 ? bits ^ INT64_MAX : bits;
}

} // namespace

std::size_t build_box_tree_node(BoxTree& tree, const std::vector<BoxTree::Box>& boxes, std::size_t start,
                                std::size_t end) {
    QV_ASSERT(start < end && end <= tree.item_order.size(), "box tree range outside its items");
    BoxTree::Box box = boxes[tree.item_order[start]];
    for (std::size_t i = start + 1; i < end; ++i) {
        const BoxTree::Box& b = boxes[tree.item_order[i]];
        box = {nan_min(box[0], b[0]), nan_min(box[1], b[1]), nan_max(box[2], b[2]), nan_max(box[3], b[3])};
    }
    const std::size_t k = tree.nodes.size();
    // Pushed before its children, so the root of a full build is node 0. It stays a leaf unless
    // the split below completes.
    tree.nodes.push_back(BoxTree::Node{false, 0, 0, box, start, end});
    if (end - start <= 8)
        return k;
    const int axis = box[3] - box[1] > box[2] - box[0] ? 1 : 0;
    const std::size_t m = (end - start) / 2;
    auto key = [&](std::size_t item) {
        const BoxTree::Box& b = boxes[item];
        // The sum of both edges is twice the centre, which orders items just as the centre would.
        return total_order_key(b[axis] + b[axis + 2]);
    };
    std::nth_element(tree.item_order.begin() + static_cast<std::ptrdiff_t>(start),
                     tree.item_order.begin() + static_cast<std::ptrdiff_t>(start + m),
                     tree.item_order.begin() + static_cast<std::ptrdiff_t>(end),
                     [&](std::size_t a, std::size_t b) {
                         auto ka = key(a), kb = key(b);
                         // The index breaks ties, so even identical boxes are divided the same way
                         // each time. Twenty items split into 10 and 10, then into four leaves of
                         // 5.
                         return ka != kb ? ka < kb : a < b;
                     });
    std::size_t left = build_box_tree_node(tree, boxes, start, start + m);
    std::size_t right = build_box_tree_node(tree, boxes, start + m, end);
    // Taken only after both recursive calls, since their push_back may reallocate the vector and
    // invalidate an earlier reference.
    BoxTree::Node& node = tree.nodes[k];
    node.has_children = true;
    node.left = left;
    node.right = right;
    return k;
}

BoxTree build_box_tree(const std::vector<BoxTree::Box>& boxes) {
    BoxTree tree;
    if (boxes.empty())
        return tree;
    tree.item_order.resize(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i)
        tree.item_order[i] = i;
    tree.nodes.reserve(boxes.size() / 4 + 1);
    build_box_tree_node(tree, boxes, 0, boxes.size());
    return tree;
}

void query_box_tree(const BoxTree& tree, std::size_t node, const std::vector<BoxTree::Box>& boxes,
                    const BoxTree::Box& query, std::vector<std::size_t>& output, double distance) {
    (void)boxes; // the node boxes already hold the unions
    if (tree.nodes.empty())
        return;
    const double s0 =
        std::max({1.0, std::fabs(query[0]), std::fabs(query[1]), std::fabs(query[2]), std::fabs(query[3])});
    // Depth-first without recursion: the left child before the right one.
    std::vector<std::size_t> stack{node};
    while (!stack.empty()) {
        const BoxTree::Node& n = tree.nodes[stack.back()];
        stack.pop_back();
        const BoxTree::Box& b = n.box;
        // Negative when the boxes overlap on this axis, hence the clamp to 0 below. Gaps of 3 and
        // 4 give a distance of 5.
        double gap_x = std::max(query[0] - b[2], b[0] - query[2]);
        double gap_y = std::max(query[1] - b[3], b[1] - query[3]);
        double d = std::hypot(std::max(gap_x, 0.0), std::max(gap_y, 0.0));
        double s = std::max({s0, std::fabs(b[0]), std::fabs(b[1]), std::fabs(b[2]), std::fabs(b[3])});
        // The slack grows with the coordinates, so rounding does not drop a box right at the
        // limit; a NaN distance skips the node.
        if (!(d <= distance + s * 0x1p-48))
            continue;
        if (n.has_children) {
            stack.push_back(n.right);
            stack.push_back(n.left);
            continue;
        }
        // Appends to what the output already holds, without testing items one by one.
        for (std::size_t i = n.start; i < n.end; ++i)
            output.push_back(tree.item_order[i]);
    }
}

} // namespace quivane::core
