#include "support/store/page_cache.h"

#include "support/base/array.h"
#include "support/base/critical_section.h"
#include "support/base/memory.h"
#include "support/errors/errors.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vantorel {
namespace {

constexpr std::size_t pageSize = 8192;
constexpr std::size_t framesPerChunk = 8;
constexpr std::size_t chainCount = 97;
constexpr std::uint64_t firstUncachedOffset = std::uint64_t{1} << 29;
constexpr int noDescriptor = -1;

std::size_t countInPage(std::uint64_t offset, std::size_t count) {
    return std::min(count, pageSize - static_cast<std::size_t>(offset % pageSize));
}

} // namespace

class PageCache {
    struct Frame {
        int descriptor = noDescriptor;
        std::uint64_t page = 0;
        std::size_t validBytes = 0;
        std::uint64_t stamp = 0; ///< the clock at the last use; 0 while the frame is free
        Frame* next = nullptr;
        std::array<std::byte, pageSize> bytes;
    };

    using Chunk = std::array<Frame, framesPerChunk>;

public:
    explicit PageCache(std::size_t maxChunks) : maxChunks_(maxChunks) {}

    Status read(const OsFile& file, std::uint64_t offset, ByteSpan buffer, std::size_t& count, VmHintType hint) {
        const CriticalSectionGuard guard(lock_);
        for (count = 0; count < buffer.size();) {
            const ByteSpan piece = buffer.subspan(count, countInPage(offset + count, buffer.size() - count));
            std::size_t obtained = 0;
            RETURN_IF_FAILED(readPiece(file, offset + count, piece, obtained, hint));
            count += obtained;
            if (obtained < piece.size()) {
                break;
            }
        }
        return Status::Ok;
    }

    Status write(const OsFile& file, std::uint64_t offset, ByteView bytes) {
        const CriticalSectionGuard guard(lock_);
        const Status status = bosFileWrite(file, static_cast<std::int64_t>(offset), bytes);
        while (!bytes.empty()) {
            const ByteView piece = bytes.first(countInPage(offset, bytes.size()));
            Frame* frame = find(file.descriptor(), offset / pageSize);
            if (frame != nullptr && succeeded(status)) {
                update(*frame, static_cast<std::size_t>(offset % pageSize), piece);
            } else if (frame != nullptr) {
                // How much of a failed write reached the file is not known.
                release(*frame);
            }
            offset += piece.size();
            bytes = bytes.subspan(piece.size());
        }
        return status;
    }

    void flush(const OsFile& file) {
        const CriticalSectionGuard guard(lock_);
        for (const auto& chunk : chunks_) {
            for (Frame& frame : *chunk) {
                if (frame.descriptor == file.descriptor()) {
                    release(frame);
                }
            }
        }
    }

private:
    Frame*& chainOf(int descriptor, std::uint64_t page) {
        constexpr std::uint64_t spread = 31;
        return chains_[static_cast<std::size_t>((static_cast<std::uint64_t>(descriptor) * spread + page) % chainCount)];
    }

    Frame* find(int descriptor, std::uint64_t page) {
        for (Frame* frame = chainOf(descriptor, page); frame != nullptr; frame = frame->next) {
            if (frame->descriptor == descriptor && frame->page == page) {
                frame->stamp = ++clock_;
                return frame;
            }
        }
        return nullptr;
    }

    void release(Frame& frame) {
        if (frame.stamp == 0) {
            return;
        }
        Frame** link = &chainOf(frame.descriptor, frame.page);
        while (*link != &frame) {
            link = &(*link)->next;
        }
        *link = frame.next;
        frame.descriptor = noDescriptor;
        frame.stamp = 0;
    }

    static void update(Frame& frame, std::size_t start, ByteView bytes) {
        if (start > frame.validBytes) {
            std::fill_n(&frame.bytes[frame.validBytes], start - frame.validBytes, std::byte{0});
        }
        copyBytes(&frame.bytes[start], bytes);
        frame.validBytes = std::max(frame.validBytes, start + bytes.size());
    }

    Frame* leastRecentlyUsed() {
        Frame* oldest = nullptr;
        for (const auto& chunk : chunks_) {
            for (Frame& frame : *chunk) {
                if (oldest == nullptr || frame.stamp < oldest->stamp) {
                    oldest = &frame;
                }
            }
        }
        return oldest;
    }

    /// Null when the cache has no frame to spare.
    Status takeFrame(VmHintType hint, Frame*& frame) {
        frame = leastRecentlyUsed();
        if (frame != nullptr && frame->stamp == 0) {
            return Status::Ok;
        }
        if (chunks_.getCount() < maxChunks_) {
            std::unique_ptr<Chunk> chunk = ramMake<Chunk>();
            RETURN_IF_FAILED(chunk ? chunks_.add(std::move(chunk)) : Status::Failed);
            frame = chunks_.back()->data();
        } else if (frame != nullptr && hint != VmHintType::KeepCachedPages) {
            release(*frame);
        } else {
            frame = nullptr;
        }
        return Status::Ok;
    }

    /// Null when the page is not to be had from the cache.
    Status bvmmap(const OsFile& file, std::uint64_t page, VmHintType hint, Frame*& frame) {
        frame = find(file.descriptor(), page);
        if (frame != nullptr) {
            return Status::Ok;
        }
        RETURN_IF_FAILED(takeFrame(hint, frame));
        if (frame == nullptr) {
            return Status::Ok;
        }
        if (failed(bosFileRead(file, static_cast<std::int64_t>(page * pageSize), frame->bytes, frame->validBytes))) {
            frame = nullptr;
            // A lock may cover a part of the page that the caller does not want.
            if (ZoErrorKeeper::getLastErrorNumber() != ErrorsMessage::AccessDenied) {
                return Status::Failed;
            }
            ZoErrorKeeper::clearLastError();
            return Status::Ok;
        }
        frame->descriptor = file.descriptor();
        frame->page = page;
        frame->stamp = ++clock_;
        frame->next = std::exchange(chainOf(frame->descriptor, page), frame);
        return Status::Ok;
    }

    Status readPiece(const OsFile& file, std::uint64_t offset, ByteSpan piece, std::size_t& obtained, VmHintType hint) {
        Frame* frame = nullptr;
        if (offset < firstUncachedOffset) {
            RETURN_IF_FAILED(bvmmap(file, offset / pageSize, hint, frame));
        }
        const auto start = static_cast<std::size_t>(offset % pageSize);
        if (frame == nullptr || start + piece.size() > frame->validBytes) {
            return bosFileRead(file, static_cast<std::int64_t>(offset), piece, obtained);
        }
        copyBytes(piece.data(), {&frame->bytes[start], piece.size()});
        obtained = piece.size();
        return Status::Ok;
    }

    ZoCriticalSection lock_;
    std::size_t maxChunks_;
    std::uint64_t clock_ = 0;
    ZoOwningArray<Chunk> chunks_;
    std::array<Frame*, chainCount> chains_{};
};

namespace {

constinit ZoCriticalSection sharedCacheLock;
PageCache* sharedCache = nullptr;
std::size_t sharedCacheUsers = 0;

} // namespace

PageCache* bvmInit(std::size_t chunkCount) {
    const CriticalSectionGuard guard(sharedCacheLock);
    if (sharedCache == nullptr) {
        sharedCache = ramMake<PageCache>(chunkCount).release();
    }
    if (sharedCache != nullptr) {
        ++sharedCacheUsers;
    }
    return sharedCache;
}

void bvmTerm(PageCache* cache) {
    const CriticalSectionGuard guard(sharedCacheLock);
    if (cache != nullptr && --sharedCacheUsers == 0) {
        delete std::exchange(sharedCache, nullptr);
    }
}

Status bvmFileRead(PageCache& cache, const OsFile& file, std::uint64_t offset, ByteSpan buffer, std::size_t& count,
                   VmHintType hint) {
    return cache.read(file, offset, buffer, count, hint);
}

Status bvmFileWrite(PageCache& cache, const OsFile& file, std::uint64_t offset, ByteView bytes) {
    return cache.write(file, offset, bytes);
}

void bvmFlush(PageCache& cache, const OsFile& file) {
    cache.flush(file);
}

Status bvmFileClose(PageCache& cache, OsFile& file) {
    cache.flush(file);
    return bosFileClose(file);
}

} // namespace vantorel
