#pragma once

// One read cache of file pages for the whole process. Writes go straight through it to the file.

#include "support/base/bytes.h"
#include "support/base/status.h"
#include "support/os/file.h"

#include <cstddef>
#include <cstdint>

namespace vantorel {

class PageCache;

enum class VmHintType {
    Normal,
    KeepCachedPages, ///< no page is pushed out to make room for this read
};

/// The process's cache. The first caller decides how many chunks of 64 KB it may grow to. Null without memory.
[[nodiscard]] PageCache* bvmInit(std::size_t chunkCount);

/// Ends one `bvmInit`; the last releases the cache.
void bvmTerm(PageCache* cache);

/// The count is less than the buffer's size only at the end of the file.
Status bvmFileRead(PageCache& cache, const OsFile& file, std::uint64_t offset, ByteSpan buffer, std::size_t& count,
                   VmHintType hint = VmHintType::Normal);

Status bvmFileWrite(PageCache& cache, const OsFile& file, std::uint64_t offset, ByteView bytes);

/// Forgets a file's pages. That must happen before it is closed, since the next file may get the same descriptor.
void bvmFlush(PageCache& cache, const OsFile& file);

Status bvmFileClose(PageCache& cache, OsFile& file);

} // namespace vantorel
