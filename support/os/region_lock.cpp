#include "support/base/array.h"
#include "support/base/critical_section.h"
#include "support/errors/errors.h"
#include "support/os/file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace vantorel {
namespace {

struct Region {
    dev_t device;
    ino_t inode;
    std::int64_t start;
    /// 0 reaches to the end of the file.
    std::uint32_t length;

    bool endsBefore(const Region& other) const { return length != 0 && other.start - start >= length; }

    bool overlaps(const Region& other) const {
        return device == other.device && inode == other.inode && !endsBefore(other) && !other.endsBefore(*this);
    }

    friend bool operator==(const Region&, const Region&) = default;
};

struct HeldRegion {
    Region region;
    pthread_t thread;
    std::size_t count;

    bool isMine() const { return pthread_equal(thread, pthread_self()) != 0; }
};

/// The system's locks belong to the process, so this list keeps its threads apart.
constinit ZoCriticalSection regionListLock;
ZoArray<HeldRegion> regionList;

Status setSystemLock(const OsFile& file, const Region& region, short type) {
    struct flock range = {.l_type = type, .l_whence = SEEK_SET, .l_start = region.start, .l_len = region.length};
    if (fcntl(file.descriptor(), F_SETLK, &range) == 0) {
        return Status::Ok;
    }
    return bosMapError(errno == EACCES ? EAGAIN : errno, file.name());
}

HeldRegion* findOwn(const Region& region) {
    HeldRegion* const found = std::find_if(regionList.begin(), regionList.end(), [&](const HeldRegion& held) {
        return held.isMine() && held.region == region;
    });
    return found != regionList.end() ? found : nullptr;
}

Status lockRegion(const OsFile& file, const Region& region) {
    if (std::any_of(regionList.begin(), regionList.end(),
                    [&](const HeldRegion& held) { return !held.isMine() && held.region.overlaps(region); })) {
        return fail(ErrorsMessage::FileLocked);
    }
    // Room is made first, so that no lock is left behind that the list does not know.
    if (failed(regionList.setInitialSize(regionList.size() + 1))) {
        return fail(ErrorsMessage::SystemOutOfMemory);
    }
    RETURN_IF_FAILED(setSystemLock(file, region, F_WRLCK));
    if (HeldRegion* const held = findOwn(region)) {
        ++held->count;
        return Status::Ok;
    }
    return regionList.add({region, pthread_self(), 1});
}

Status unlockRegion(const OsFile& file, const Region& region) {
    HeldRegion* const held = findOwn(region);
    if (held == nullptr || --held->count > 0) {
        return Status::Ok;
    }
    regionList.deleteAtIndex(static_cast<std::size_t>(held - regionList.begin()));
    return setSystemLock(file, region, F_UNLCK);
}

} // namespace

Status bosRegionLock(const OsFile& file, RegionLockMode mode, std::int64_t start, std::uint32_t length) {
    if (!file.isOpen()) {
        return Status::Ok;
    }
    if (start < 0) {
        return bosMapError(EINVAL, file.name());
    }
    struct stat status {};
    if (fstat(file.descriptor(), &status) != 0) {
        return bosMapError(errno, file.name());
    }
    const Region region{status.st_dev, status.st_ino, start, length};
    const CriticalSectionGuard guard(regionListLock);
    return mode == RegionLockMode::Lock ? lockRegion(file, region) : unlockRegion(file, region);
}

} // namespace vantorel
