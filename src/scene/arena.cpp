#include "scene/arena.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Each block carries a header just before the address handed out, linking all
// live blocks so that scene_free_all can release them.
struct BlockHeader {
  BlockHeader *prev;
  BlockHeader *next;
  void *raw;            // what malloc returned
  std::size_t bytes;    // size the caller asked for
  std::size_t capacity; // size the block can grow to in place
};

constexpr std::size_t kAlign = 16;
BlockHeader *newest = nullptr;
std::size_t held = 0;
std::size_t frees = 0;

BlockHeader *header_of(void *block) {
  return reinterpret_cast<BlockHeader *>(static_cast<char *>(block) - sizeof(BlockHeader));
}

void unlink(BlockHeader *h) {
  if (h->prev) h->prev->next = h->next;
  if (h->next)
    h->next->prev = h->prev;
  else
    newest = h->prev;
  held -= h->bytes;
}

} // namespace

namespace {

void *alloc_block(std::size_t bytes, std::size_t capacity, bool zero_filled = true) {
  if (capacity > SIZE_MAX / 2) return nullptr;
  // 16 bytes of slack so the address after the header can be rounded up.
  const std::size_t raw_bytes = sizeof(BlockHeader) + kAlign + capacity;
  void *raw = zero_filled ? std::calloc(1, raw_bytes) : std::malloc(raw_bytes);
  if (!raw) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(BlockHeader);
  start = (start + kAlign - 1) & ~static_cast<std::uintptr_t>(kAlign - 1);
  void *block = reinterpret_cast<void *>(start);
  BlockHeader *h = header_of(block);
  *h = BlockHeader{newest, nullptr, raw, bytes, capacity};
  if (newest) newest->next = h;
  newest = h;
  held += bytes;
  return block;
}

} // namespace

void *scene_alloc(std::size_t bytes) { return alloc_block(bytes, bytes); }

void *scene_alloc_unfilled(std::size_t bytes) { return alloc_block(bytes, bytes, false); }

// A block that grows is given twice its room when it moves, so that arrays
// grown one entry at a time (the vertex and face arrays) are copied a
// logarithmic number of times instead of once per entry.
void *scene_realloc(void *block, std::size_t bytes) {
  if (!block) return scene_alloc(bytes);
  BlockHeader *h = header_of(block);
  if (bytes <= h->capacity) {
    if (bytes > h->bytes) std::memset(static_cast<char *>(block) + h->bytes, 0, bytes - h->bytes);
    held = held - h->bytes + bytes;
    h->bytes = bytes;
    return block;
  }
  // The moved block is not zero-filled as a whole: the old contents are
  // copied and only the rest of the requested size is cleared (growing in
  // place later clears what it adds).
  const std::size_t doubled = h->capacity <= SIZE_MAX / 4 ? 2 * h->capacity : bytes;
  void *grown = alloc_block(bytes, doubled > bytes ? doubled : bytes, false);
  if (!grown) return nullptr;
  std::memcpy(grown, block, h->bytes);
  std::memset(static_cast<char *>(grown) + h->bytes, 0, bytes - h->bytes);
  unlink(h);
  std::free(h->raw);
  return grown;
}

void scene_free_all() {
  while (newest) {
    BlockHeader *h = newest;
    newest = h->prev;
    std::free(h->raw);
  }
  held = 0;
  ++frees;
}

std::size_t scene_free_count() { return frees; }

std::size_t scene_bytes_held() { return held; }
