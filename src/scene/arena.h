// Owner of everything a scene load allocates. The show loads one scene and
// keeps it to the end; tests, fuzz targets and tools load many in one process
// and call reset_scene_records() between loads, which frees it all at once.
#pragma once

#include <cstddef>

// Zero-filled block of `bytes`, starting on a 16-byte boundary; null when
// memory runs out. Lives until reset_scene_records().
void *scene_alloc(std::size_t bytes);

// Like scene_alloc, but the block's contents are left as malloc gives them:
// for records the caller writes whole before any is read.
void *scene_alloc_unfilled(std::size_t bytes);

// Grows (or shrinks) a block from scene_alloc to `bytes`; the old contents are
// kept and the new tail is zero-filled. Null (old block untouched) on failure.
void *scene_realloc(void *block, std::size_t bytes);

// Frees every block handed out so far.
void scene_free_all();

// How many times scene_free_all has run: blocks handed out before the
// latest call are gone.
std::size_t scene_free_count();

// Number of bytes currently held (for tests of the allocation limits).
std::size_t scene_bytes_held();
