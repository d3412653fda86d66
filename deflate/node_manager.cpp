#include "deflate/node_manager.h"

#include <new>

namespace kovlin {
namespace {

std::size_t RoundedNodeSize(std::size_t size) {
  constexpr std::size_t unit = TAbNodeManager::kLinkSize;
  if (size <= unit) return unit;
  return (size + unit - 1) / unit * unit;
}

}  // namespace

TAbNodeManager::TAbNodeManager(std::size_t node_size)
    : node_size_(RoundedNodeSize(node_size)),
      nodes_per_page_((kPageSize - kLinkSize) / node_size_),
      page_size_(kPageSize) {
  if (nodes_per_page_ < 2) {
    nodes_per_page_ = 1;
    page_size_ = node_size_ + kLinkSize;
  }
}

TAbNodeManager::~TAbNodeManager() {
  while (page_list_ != nullptr) {
    Link* next = page_list_->next;
    ::operator delete(page_list_);
    page_list_ = next;
  }
}

void* TAbNodeManager::AllocNode() {
  if (free_list_ == nullptr) AllocPage();
  Link* node = free_list_;
  free_list_ = node->next;
  return node;
}

// The page joins the head of the page list; its nodes are pushed onto the free list in address
// order, so the last one is handed out first.
void TAbNodeManager::AllocPage() {
  auto* page = static_cast<std::byte*>(::operator new(page_size_));
  page_list_ = new (page) Link{page_list_};
  std::byte* node = page + kLinkSize;
  for (std::size_t i = 0; i < nodes_per_page_; ++i, node += node_size_)
    free_list_ = new (node) Link{free_list_};
}

}  // namespace kovlin
