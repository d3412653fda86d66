#include "deflate/node_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace kovlin {
namespace {

// Nodes are chained through a pointer, so on this 64-bit build sizes round to multiples of 8 and
// a page holds 8192 - 8 bytes of nodes (the 32-bit layout rounds to 4 and holds 8188).
static_assert(TAbNodeManager::kLinkSize == 8, "the expected sizes below are for 64-bit pointers");

TEST(TAbNodeManager, NodeSizesAndPageLayout) {
  struct Case {
    std::size_t requested, node_size, nodes_per_page, page_size;
  };
  const Case cases[] = {
      {0, 8, 1023, 8192},    {1, 8, 1023, 8192},    {8, 8, 1023, 8192},       {9, 16, 511, 8192},
      {16, 16, 511, 8192},   {20, 24, 341, 8192},   {2728, 2728, 3, 8192},    {4092, 4096, 1, 4104},
      {4093, 4096, 1, 4104}, {8190, 8192, 1, 8200}, {20000, 20000, 1, 20008},
  };
  for (const Case& c : cases) {
    const TAbNodeManager manager(c.requested);
    EXPECT_EQ(manager.NodeSize(), c.node_size) << c.requested;
    EXPECT_EQ(manager.NodesPerPage(), c.nodes_per_page) << c.requested;
    EXPECT_EQ(manager.PageSize(), c.page_size) << c.requested;
  }
}

// Within a page the nodes come from the last to the first, NodeSize apart; then a new page.
TEST(TAbNodeManager, HandsOutAPageFromItsEndThenStartsAnother) {
  TAbNodeManager manager(16);
  std::vector<std::uintptr_t> nodes;
  for (std::size_t i = 0; i < manager.NodesPerPage() + 1; ++i)
    nodes.push_back(reinterpret_cast<std::uintptr_t>(manager.AllocNode()));
  for (std::size_t i = 1; i < manager.NodesPerPage(); ++i)
    EXPECT_EQ(nodes[i - 1] - nodes[i], 16u) << i;
  const std::uintptr_t first_page_low = nodes[manager.NodesPerPage() - 1];
  const std::uintptr_t next = nodes.back();
  EXPECT_TRUE(next < first_page_low || next > nodes[0]) << "a node of a full page handed out twice";
}

// Nodes of every size are aligned for pointers and never overlap: each is filled with its own
// number and all are checked afterwards (the sanitizer build also catches a node past its page).
TEST(TAbNodeManager, NodesAreAlignedAndDisjointAcrossPages) {
  for (const std::size_t requested : {1, 12, 16, 100, 4093, 8190}) {
    TAbNodeManager manager(requested);
    const std::size_t count = 3 * manager.NodesPerPage() + 1;
    std::vector<std::uint8_t*> nodes;
    for (std::size_t i = 0; i < count; ++i) {
      auto* node = static_cast<std::uint8_t*>(manager.AllocNode());
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(node) % alignof(void*), 0u) << requested;
      std::memset(node, static_cast<int>(i & 0xFF), manager.NodeSize());
      nodes.push_back(node);
    }
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t k = 0; k < manager.NodeSize(); ++k)
        ASSERT_EQ(nodes[i][k], i & 0xFF) << "node " << i << " of size " << requested;
    }
    EXPECT_EQ(std::set<std::uint8_t*>(nodes.begin(), nodes.end()).size(), count);
  }
}

}  // namespace
}  // namespace kovlin
