#include "deflate/code_lengths.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "deflate/node_manager.h"
#include "platform/exceptions.h"

namespace kovlin {
namespace {

// A leaf (one symbol) or a package (two items of the previous list, leaves or packages).
struct Node {
  std::uint32_t weight;
  int code_length;  // leaves only: 1 plus the packages in the solution that hold this leaf
  Node* left;       // null for a leaf
  Node* right;
  int symbol;  // leaves only
};

// Sorts by weight. A quicksort with the middle element as pivot and Hoare's partition: the right
// scan stops at the first element not heavier than the pivot, the left scan at the first not
// lighter, the two are swapped until the scans cross; the left part is sorted recursively and the
// loop goes on with the right part. Equal weights end in whatever order this yields.
void SortByWeight(std::vector<Node*>& nodes, int first, int last) {
  while (first < last) {
    const std::uint32_t pivot = nodes[static_cast<std::size_t>((first + last) / 2)]->weight;
    int left = first - 1;
    int right = last + 1;
    for (;;) {
      do --right;
      while (nodes[static_cast<std::size_t>(right)]->weight > pivot);
      do ++left;
      while (nodes[static_cast<std::size_t>(left)]->weight < pivot);
      if (left >= right) break;
      std::swap(nodes[static_cast<std::size_t>(left)], nodes[static_cast<std::size_t>(right)]);
    }
    SortByWeight(nodes, first, right);
    first = right + 1;
  }
}

// Every leaf below a package is in the solution once more.
void CountLeaves(Node* package) {
  for (Node* child : {package->left, package->right}) {
    if (child->left == nullptr)
      ++child->code_length;
    else
      CountLeaves(child);
  }
}

}  // namespace

void GenerateCodeLengths(int max_code_length, std::span<const std::uint32_t> weights,
                         std::span<int> code_lengths, int start_index, TAbLogger* /*log*/) {
  Assert(max_code_length >= 1 && max_code_length <= 15,
         "GenerateCodeLengths: the maximum code length should be in the range 1..15");
  Assert(!weights.empty() && weights.size() <= 286,
         "GenerateCodeLengths: the weight array must have 1..286 elements");
  Assert(weights.size() < (std::size_t{1} << max_code_length),
         "GenerateCodeLengths: the package-merge algorithm should always be feasible");
  const std::span<int> lengths =
      code_lengths.subspan(static_cast<std::size_t>(start_index), weights.size());
  for (int& length : lengths) length = 0;

  TAbNodeManager nodes(sizeof(Node));
  std::vector<Node*> leaves;
  for (std::size_t symbol = 0; symbol < weights.size(); ++symbol) {
    if (weights[symbol] == 0) continue;
    leaves.push_back(new (nodes.AllocNode())
                         Node{weights[symbol], 1, nullptr, nullptr, static_cast<int>(symbol)});
  }
  const std::size_t n = leaves.size();
  if (n <= 1) {
    lengths[n == 0 ? 0 : static_cast<std::size_t>(leaves[0]->symbol)] = 1;
    return;
  }
  SortByWeight(leaves, 0, static_cast<int>(n) - 1);

  // Each round packages the current list in pairs and merges the packages into the leaves; a leaf
  // goes before a package of the same weight.
  std::vector<Node*> list = leaves;
  std::vector<Node*> merged;
  for (int round = 1; round < max_code_length; ++round) {
    merged.clear();
    std::size_t leaf = 0;
    for (std::size_t pair = 0; pair + 1 < list.size(); pair += 2) {
      Node* package = new (nodes.AllocNode())
          Node{list[pair]->weight + list[pair + 1]->weight, 0, list[pair], list[pair + 1], -1};
      while (leaf < n && leaves[leaf]->weight <= package->weight) merged.push_back(leaves[leaf++]);
      merged.push_back(package);
    }
    while (leaf < n) merged.push_back(leaves[leaf++]);
    std::swap(list, merged);
  }

  // The solution is the 2n - 2 lightest items; every leaf is among them once already.
  const std::size_t solution = std::min(2 * n - 2, list.size());
  for (std::size_t i = 0; i < solution; ++i)
    if (list[i]->left != nullptr) CountLeaves(list[i]);
  for (const Node* leaf_node : leaves)
    lengths[static_cast<std::size_t>(leaf_node->symbol)] = leaf_node->code_length;
}

}  // namespace kovlin
