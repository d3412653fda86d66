// A page allocator for the equal-sized nodes of a Huffman code-length computation: nodes come from
// 8192-byte pages and are all freed together with the manager.
#pragma once

#include <cstddef>

namespace kovlin {

class TAbNodeManager {
 public:
  // Free nodes and pages are chained through a pointer in their first bytes, so a node is at least
  // one pointer long, its size a multiple of the pointer size (which also keeps every node aligned
  // for the pointers it may hold), and a page's nodes start one pointer into the page. With 4-byte
  // pointers these are the classic numbers (4-byte rounding, 8188 bytes of nodes per page); with
  // 8-byte pointers nodes round to multiples of 8 and a page holds 8184 bytes of nodes.
  static constexpr std::size_t kLinkSize = sizeof(void*);
  static constexpr std::size_t kPageSize = 8192;

  explicit TAbNodeManager(std::size_t node_size);
  ~TAbNodeManager();
  TAbNodeManager(const TAbNodeManager&) = delete;
  TAbNodeManager& operator=(const TAbNodeManager&) = delete;

  // A node of NodeSize() bytes, valid until the manager is destroyed; single nodes are never
  // returned. Within a page the nodes are handed out from the last to the first.
  void* AllocNode();

  std::size_t NodeSize() const { return node_size_; }
  std::size_t NodesPerPage() const { return nodes_per_page_; }
  // kPageSize, or one node plus the page link when fewer than two nodes fit in kPageSize.
  std::size_t PageSize() const { return page_size_; }

 private:
  struct Link {
    Link* next;
  };

  void AllocPage();

  Link* free_list_ = nullptr;
  std::size_t node_size_;
  std::size_t nodes_per_page_;
  Link* page_list_ = nullptr;
  std::size_t page_size_;
};

}  // namespace kovlin
