#include "support/queryfile/file_writing.h"

#include "support/errors/errors.h"
#include "support/os/file.h"
#include "support/text/decimal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace vantorel {
namespace {

Status fillOrDelete(OsFile& file, std::string_view contents) {
    const Status written = bosFileWrite(file, 0, bytesOf(contents));
    if (failed(bosFileClose(file)) || failed(written)) {
        ignoreOutcome(bosFileDelete(file.name()));
        return Status::Failed;
    }
    return Status::Ok;
}

/// The name with "$" for its last character, and a number behind it when that is taken.
Status createBeside(std::string_view name, OsFile& file) {
    const std::string_view stem = name.substr(0, name.size() - 1);
    FileName candidate;
    RETURN_IF_FAILED(candidate.assign({stem, "$"}));
    struct stat status {};
    for (unsigned number = 1; candidate.view() == name || ::lstat(candidate.c_str(), &status) == 0; ++number) {
        RETURN_IF_FAILED(candidate.assign({stem, "$", DecimalText(number).view()}));
    }
    return bosFileOpen(candidate.view(), FileOpen::Create | FileOpen::Exclusive, file);
}

} // namespace

bool isSameFile(const FileName& first, const FileName& second) {
    struct stat one {};
    struct stat other {};
    return ::stat(first.c_str(), &one) == 0 && ::stat(second.c_str(), &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}

Status writeWholeFile(const FileName& name, std::string_view contents) {
    OsFile file;
    RETURN_IF_FAILED(bosFileOpen(name.view(), FileOpen::Create | FileOpen::Truncate, file));
    return fillOrDelete(file, contents);
}

Status replaceWholeFile(const FileName& name, std::string_view contents) {
    char target[PATH_MAX];
    struct stat original {};
    if (::realpath(name.c_str(), target) == nullptr || ::stat(target, &original) != 0) {
        return bosMapError(errno, name.view());
    }
    OsFile file;
    RETURN_IF_FAILED(createBeside(target, file));
    ::fchmod(file.descriptor(), original.st_mode & ACCESSPERMS);
    RETURN_IF_FAILED(fillOrDelete(file, contents));
    if (std::rename(file.name().c_str(), target) != 0) {
        const Status outcome = bosMapError(errno, name.view());
        ignoreOutcome(bosFileDelete(file.name()));
        return outcome;
    }
    return Status::Ok;
}

} // namespace vantorel
