/*
 * Keeps profile files in memory and reads, lists, edits and rewrites them, sharing one cache among
 * the users of a file. ZoIniFileCache holds the text and the stamp it was loaded under; reads and
 * writes go through refresh, which compares that stamp with the file's and loads again when they
 * differ. A write edits the text in memory, puts the result into the file and then loads it back.
 * The private methods that touch name, stamp or text expect the caller to hold the lock.
 * ZoIniFileCacheList finds caches by resolved file name and holds them weakly unless asked to keep
 * them.
 */
#include "support/config/profile_cache.h"

#include "support/base/never_destroyed.h"
#include "support/base/runtime_debug.h"
#include "support/config/profile_text.h"
#include "support/errors/errors.h"
#include "support/text/copy.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <unicode/ustring.h>

namespace vantorel {
namespace {

constexpr const char* readPrefix = "GetProfileString:";
constexpr const char* sectionPrefix = "GetProfileSection:";
constexpr const char* writePrefix = "PutProfileString:";

std::string textForTrace(ProfileText text) {
    return std::string(text.value_or("NULL"));
}

bool isInstallerProfile(std::string_view fileName) {
    const char* chosen = std::getenv("ODBCINST");
    return isInstallerProfileName(fileName) || (chosen != nullptr && fileName == chosen);
}

// The errors after which openForLoading tries again without asking for write access.
bool isWriteRefusal(MessageId error) {
    return error == ErrorsMessage::AccessDenied || error == ErrorsMessage::OperationNotPermitted ||
           error == ErrorsMessage::ReadOnlyFileSystem;
}

/// Succeeds without opening anything for an installer profile that does not exist.
Status openForLoading(std::string_view fileName, ProfileOpen mode, OsFile& file) {
    const bool installer = isInstallerProfile(fileName);
    const FileOpen flags =
        FileOpen::ProfileName | (mode == ProfileOpen::CreateIfMissing ? FileOpen::CreateIfMissing : FileOpen::Read);
    // Errors are collected apart, so that a first attempt that is made good by the second leaves
    // nothing on the caller's list.
    ZoErrorList reasons;
    {
        const ErrorListScope scope(reasons);
        if (failed(bosFileOpen(fileName, flags | FileOpen::ReadWrite, file)) &&
            (installer || isWriteRefusal(ZoErrorKeeper::getLastErrorNumber()))) {
            reasons.clear();
            ignoreOutcome(bosFileOpen(fileName, installer ? FileOpen::ProfileName : flags, file));
        }
        // An installer profile that is missing counts as success with the file still closed, so
        // callers have to ask isOpen.
        if (file.isOpen() || (installer && ZoErrorKeeper::getLastErrorNumber() == ErrorsMessage::FileNotFound)) {
            return Status::Ok;
        }
        if (!installer) {
            lastError().setWarning();
        }
    }
    // This stands behind the block because the caller's list is the current one again here;
    // without a list the reasons are dropped.
    if (ZoErrorList* const list = ZoErrorKeeper::currentList()) {
        list->moveErrorsFromList(reasons);
    }
    return Status::Failed;
}

Status openForRewriting(const FileName& name, OsFile& file) {
    const Status outcome = bosFileOpen(name, FileOpen::Create, file);
    // A denied access is tried once more, with the old error cleared first; the second outcome is
    // final.
    if (failed(outcome) && ZoErrorKeeper::getLastErrorNumber() == ErrorsMessage::AccessDenied) {
        ZoErrorKeeper::clearLastError();
        return bosFileOpen(name, FileOpen::Create, file);
    }
    return outcome;
}

Status overwrite(const OsFile& file, std::string_view text) {
    // Writing comes before cutting. When 100 bytes become 80, the write replaces the first 80 and
    // the truncation drops the old tail of 20.
    RETURN_IF_FAILED(bosFileWrite(file, 0, bytesOf(text)));
    return bosFileTruncate(file, static_cast<std::int64_t>(text.size()));
}

/// Other processes know a file by its size and the second of its last change, so one of the two has to differ.
Status makeChangeVisible(const OsFile& file, std::string_view text, const FileStamp& before) {
    // Without a stamp there is nothing to compare, and the write counts as visible.
    const std::optional<FileStamp> after = bosFileDateSize(file);
    if (!after || after->seconds != before.seconds || after->size != before.size) {
        return Status::Ok;
    }
    // One line feed more or less at the end changes no entry but does change the size: a text of
    // 120 bytes becomes 119 if it ends in an empty line, and 121 otherwise.
    if (text.ends_with("\n\n")) {
        return bosFileTruncate(file, after->size - 1);
    }
    return bosFileWrite(file, after->size, bytesOf(std::string_view("\n")));
}

/// A list that is cut still ends in two NULs.
std::size_t copyNameList(std::span<char> buffer, std::string_view names) {
    if (buffer.empty()) {
        return 0;
    }
    // The names "ab" and "cd" take 6 bytes with their NULs. In a buffer of 5, four are copied and
    // the last of them is overwritten, which leaves "ab" and three NULs, and the answer is 5.
    const std::size_t length = strCopy(buffer, names);
    if (length > 0) {
        buffer[length - 1] = 0;
    }
    return length + 1;
}

std::string listKeysTraced(const char* prefix, std::string_view text, std::string_view sectionName) {
    debugPrint(DebugTopic::ProfileWrites, "%s Fecthing all entries for %s\n", prefix,
               textForTrace(sectionName).c_str());
    // A section that does not exist is treated like one without keys.
    std::string names = listProfileKeys(getSection(text, sectionName).value_or(""));
    debugPrint(DebugTopic::ProfileReads, "%s %s\n", prefix,
               names.empty() ? "No data found." : "Multi-Entry Output Requested.");
    for (std::size_t start = 0; start < names.size();) {
        // Each name ends in a NUL, so the view made from the pointer covers exactly one name, and
        // its data can be printed as a C string.
        const std::string_view name = names.c_str() + start;
        debugPrint(DebugTopic::ProfileReads, "%s Entry %s Len=%zu\n", prefix, name.data(), name.size());
        start += name.size() + 1;
    }
    return names;
}

void traceLookup(std::string_view sectionName, bool sectionFound, std::string_view key,
                 const std::optional<ProfileEntry>& entry) {
    constexpr DebugTopic topic = DebugTopic::ProfileReads;
    debugPrint(topic, "%s Section %s %s.\n", readPrefix, textForTrace(sectionName).c_str(),
               sectionFound ? "found" : "not found");
    if (sectionFound) {
        debugPrint(topic, "%s Entry %s %s.\n", readPrefix, textForTrace(key).c_str(), entry ? "found" : "not found");
    }
    if (entry) {
        debugPrint(topic, "%s Value=%s\n", readPrefix, maskedProfileValue(key, entry->value).c_str());
    }
}

} // namespace

Status ZoIniFileCache::bosZoIniOpen(std::string_view fileName, ProfileOpen mode) {
    const std::lock_guard guard(lock_);
    // The name is dropped before loading, so a failed open leaves a cache without a file. A failed
    // reload from refresh keeps the name, and the next use tries again.
    name_ = {};
    return load(fileName, mode);
}

Status ZoIniFileCache::load(std::string_view fileName, ProfileOpen mode) {
    debugPrint(DebugTopic::ProfileLoading, "ZoIniOpen: File:%s \n", textForTrace(fileName).c_str());
    // Stamp and text go first, so a failure at any later step cannot pass old text off as current.
    stamp_.reset();
    content_.clear();
    OsFile file;
    RETURN_IF_FAILED(openForLoading(fileName, mode, file));
    if (file.isOpen()) {
        RETURN_IF_FAILED(readWhole(file));
        // On a reload fileName comes from name_ itself, so it must not be used after this
        // assignment.
        name_ = file.name();
        debugPrint(DebugTopic::ProfileLoading, "ZoIniOpen: File:%s FileSize %zu\n", name_.c_str(), content_.size());
    }
    return Status::Ok;
}

Status ZoIniFileCache::readWhole(const OsFile& file) {
    // Taken before the reading, the stamp lets the next check notice a change that happens meanwhile.
    const std::optional<FileStamp> stamp = bosFileDateSize(file);
    // A missing stamp is reported with the errno of the failed query, a file above the limit as
    // EFBIG.
    if (!stamp || stamp->size > largestFile) {
        return bosMapError(stamp ? EFBIG : errno, file.name());
    }
    content_.resize(static_cast<std::size_t>(stamp->size));
    std::size_t filled = 0;
    // Reads until the buffer is full or a read yields nothing; count starts at 1 just to enter the
    // loop. If the file shrinks from 500 to 300 bytes meanwhile, 300 are kept under a stamp that
    // says 500, and the next refresh loads again.
    for (std::size_t count = 1; count > 0 && filled < content_.size(); filled += count) {
        RETURN_IF_FAILED(
            bosFileRead(file, currentFilePosition, std::as_writable_bytes(std::span(content_).subspan(filled)), count));
    }
    content_.resize(filled);
    // Set last, so that a read that fails halfway leaves the stamp empty and the text unused.
    stamp_ = stamp;
    return Status::Ok;
}

// Needs the lock. Answers false without a file name or when the file cannot be queried; the old
// text then stays in memory, but callers must not use it.
bool ZoIniFileCache::refresh() {
    const std::optional<FileStamp> current = name_.empty() ? std::nullopt : bosFileDateSize(name_);
    if (!current) {
        return false;
    }
    // An empty stamp equals no current one and so forces a load. The stamp is tested again
    // afterwards because loading a missing installer profile succeeds without setting it.
    return current == stamp_ || (succeeded(load(name_, ProfileOpen::Existing)) && stamp_);
}

bool ZoIniFileCache::proFileSync() {
    const std::lock_guard guard(lock_);
    return refresh();
}

void ZoIniFileCache::Close() {
    const std::lock_guard guard(lock_);
    name_ = {};
    stamp_.reset();
    content_.clear();
    // Clearing alone would keep the memory of a large file allocated.
    content_.shrink_to_fit();
}

std::optional<std::string> ZoIniFileCache::findValue(std::string_view section, std::string_view key,
                                                     KeyCompare compare) {
    const std::lock_guard guard(lock_);
    if (!refresh()) {
        return std::nullopt;
    }
    const std::optional<std::string_view> lines = getSection(text(), section);
    const std::optional<ProfileEntry> entry = lines ? getEntry(*lines, key, compare) : std::nullopt;
    // Asked beforehand, so that the strings for the trace are built only when they are printed.
    if (BOS_RUNTIME_DEBUG.traces(DebugTopic::ProfileReads)) {
        traceLookup(section, lines.has_value(), key, entry);
    }
    // The value is copied because the entry points into content_, which another thread may replace
    // as soon as the lock is released.
    return entry && !entry->value.empty() ? std::optional<std::string>(entry->value) : std::nullopt;
}

std::size_t ZoIniFileCache::bosGetProfileString(ProfileText section, ProfileText key, std::string_view defaultValue,
                                                std::span<char> buffer, KeyCompare compare) {
    const bool tracing = BOS_RUNTIME_DEBUG.traces(DebugTopic::ProfileReads);
    if (tracing) {
        // This guard ends with the block, before the lock is taken again below or in findValue.
        const std::lock_guard guard(lock_);
        debugPrint(DebugTopic::ProfileReads, "GetProfileString: File:%s Section:[%s] Entry:%s\n%s defaultStr:%s\n",
                   nameForTrace(), textForTrace(section).c_str(), textForTrace(key).c_str(), readPrefix,
                   defaultValue.empty() ? "NULL" : maskedProfileValue(key.value_or(""), defaultValue).c_str());
    }
    if (!section || !key) {
        const std::lock_guard guard(lock_);
        if (!refresh()) {
            return strCopy(buffer, defaultValue);
        }
        const std::string names = section ? listKeysTraced(readPrefix, text(), *section) : listProfileSections(text());
        // A section without keys gives the default, but a file without sections gives an empty
        // list: one NUL and the answer 1.
        return section && names.empty() ? strCopy(buffer, defaultValue) : copyNameList(buffer, names);
    }
    const std::optional<std::string> value = findValue(*section, *key, compare);
    const std::size_t copied = strCopy(buffer, value ? *value : defaultValue);
    // The buffer's size tells the caller that the value was cut: 10 characters in a buffer of 8
    // copy 7 and answer 8, while a value of 7 answers 7. A default that is cut answers just what
    // was copied.
    const std::size_t length = value && copied < value->size() ? buffer.size() : copied;
    if (tracing) {
        debugPrint(DebugTopic::ProfileReads, "%s Return Len=%zu returnBuf=%s\n", readPrefix, length,
                   maskedProfileValue(*key, {buffer.data(), copied}).c_str());
    }
    return length;
}

std::size_t ZoIniFileCache::bosGetProfileStringW(ProfileTextW section, std::u16string_view key,
                                                 std::u16string_view defaultValue, std::span<char16_t> buffer) {
    if (!section) {
        return listSectionsW(buffer);
    }
    constexpr std::size_t longestValue = 510;
    char value[longestValue + 1] = {};
    if (!section->empty() && !key.empty()) {
        // The default passed here is empty, so an empty result means that there is no value and
        // the caller's own default applies. The converted names live until the call returns, which
        // keeps their views valid.
        bosGetProfileString(zoGetANSIStrFromUTF16Str(*section).view(), zoGetANSIStrFromUTF16Str(key).view(), {}, value);
    }
    return value[0] != 0 ? zoGetUTF16StrFromANSIStr(value, buffer) : strCopy(buffer, defaultValue);
}

std::size_t ZoIniFileCache::listSectionsW(std::span<char16_t> buffer) {
    constexpr UChar32 replacement = 0xfffd;
    // The buffer is terminated first, so the early return leaves an empty text wherever there is
    // room for one.
    strCopy(buffer, u"");
    if (buffer.size() <= 1) {
        return 0;
    }
    // UTF-8 never needs fewer bytes than UTF-16 needs units, so a list that fits as many bytes as
    // the buffer has units also fits after conversion. The upper bound keeps the casts to 32 bits
    // in range.
    std::string names(std::min<std::size_t>(buffer.size(), largestFile), 0);
    const std::size_t length = bosGetProfileString(std::nullopt, std::nullopt, {}, names);
    std::int32_t units = 0;
    UErrorCode outcome = U_ZERO_ERROR;
    u_strFromUTF8WithSub(buffer.data(), static_cast<std::int32_t>(names.size()), &units, names.data(),
                         static_cast<std::int32_t>(length), replacement, nullptr, &outcome);
    return U_SUCCESS(outcome) ? static_cast<std::size_t>(units) : 0;
}

std::uint32_t ZoIniFileCache::bosGetProfileInt(std::string_view section, std::string_view key,
                                               std::uint32_t defaultValue) {
    constexpr std::size_t mostDigits = 19;
    char digits[mostDigits + 1] = {};
    bosGetProfileString(section, key, {}, digits);
    // The number keeps its default when there is none, or none that fits.
    std::uint32_t number = defaultValue;
    // Parsing stops at the first character that is no digit: "30s" gives 30, whereas "-5" and
    // "4294967296" give the default.
    std::from_chars(std::begin(digits), std::end(digits), number);
    return number;
}

std::size_t ZoIniFileCache::bosGetProfileSection(std::string_view section, std::span<char> buffer) {
    const std::lock_guard guard(lock_);
    // A file that cannot be refreshed looks like a section without keys, and the answer is 0 for
    // both.
    const std::string names = refresh() ? listKeysTraced(sectionPrefix, text(), section) : std::string();
    return names.empty() ? strCopy(buffer, "") : copyNameList(buffer, names);
}

bool ZoIniFileCache::bosPutProfileString(std::string_view section, ProfileText key, ProfileText value) {
    const std::lock_guard guard(lock_);
    debugPrint(DebugTopic::ProfileWrites, "PutProfileString: File:%s Section:[%s] Entry:%s\n%s newStr:%s\n",
               nameForTrace(), textForTrace(section).c_str(), textForTrace(key).c_str(), writePrefix,
               value ? maskedProfileValue(key.value_or(""), *value).c_str() : "NULL");
    if (!isWritableProfileEntry(section, key, value)) {
        return succeeded(bosMapError(EINVAL, name_));
    }
    // The edit has to start from the file's present text, or it would undo what others have
    // written since the last load.
    if (!refresh()) {
        return false;
    }
    // Lookups stop at a NUL, and a rewrite would drop whatever the damaged file holds behind it.
    if (text().size() != content_.size()) {
        return succeeded(bosMapError(EILSEQ, name_));
    }
    if (failed(rewrite(editProfile(content_, section, key, value)))) {
        return false;
    }
    // The rewrite emptied the stamp, so this loads the file again, with any line feed added to
    // make the change visible. A failure here does not alter the answer, as the text is already
    // written.
    if (refresh() && BOS_RUNTIME_DEBUG.traces(DebugTopic::ProfileWrites)) {
        debugPrint(DebugTopic::ProfileWrites, "%s Updated FileCache: Len=%zu\n", writePrefix, content_.size());
        debugPrint(DebugTopic::ProfileWrites,
                   content_.empty() ? "%s FileCache is empty.%s\n" : "%s Updated FileCache:\n|->%s\n", writePrefix,
                   maskedProfileText(text()).c_str());
    }
    return true;
}

Status ZoIniFileCache::rewrite(std::string_view newText) {
    OsFile file;
    RETURN_IF_FAILED(openForRewriting(name_, file));
    // The stamp is there because the caller has just refreshed successfully. Emptying it makes the
    // next refresh load the file, whether the write succeeds or not; content_ still holds the old
    // text for putting it back.
    const FileStamp before = *std::exchange(stamp_, std::nullopt);
    if (failed(overwrite(file, newText)) || failed(makeChangeVisible(file, newText, before))) {
        // The old text fits the blocks that the file still has, so this works even on a full disk.
        const PrivateErrorList unheard;
        ignoreOutcome(overwrite(file, content_));
        return Status::Failed;
    }
    // An error that shows up on closing counts as a failed write.
    return bosFileClose(file);
}

ZoIniFileCacheList& ZoIniFileCacheList::instance() {
    static NeverDestroyed<ZoIniFileCacheList> list;
    return list.get();
}

ProfileUse ZoIniFileCacheList::open(std::string_view fileName, ProfileOpen mode, Keep keep) {
    OsFile resolved;
    // Resolving comes first because the list is searched by the resolved name, which lets
    // different spellings of one file share a cache.
    if (failed(bosFileOpen(fileName, FileOpen::ProfileName | FileOpen::ResolveOnly, resolved))) {
        return nullptr;
    }
    const std::string_view name = resolved.name();
    // Held while loading too, so that two callers cannot both make a cache for the same file.
    const std::lock_guard guard(lock_);
    std::erase_if(entries_, [](const Entry& entry) { return entry.cache.expired(); });
    for (Entry& entry : entries_) {
        // The last user may let go after the expired entries were removed; lock then gives null
        // and a new cache is made. The mode has no effect on a cache that is found.
        if (ProfileUse cache = entry.resolvedName == name ? entry.cache.lock() : nullptr) {
            if (keep == Keep::UntilCleared) {
                // A cache opened for its time of use can become a kept one; asking for WhileUsed
                // later does not take that back.
                entry.kept = cache;
            }
            return cache;
        }
    }
    auto cache = std::make_shared<ZoIniFileCache>();
    if (failed(cache->bosZoIniOpen(fileName, mode))) {
        return nullptr;
    }
    // A cache that has no file is not shared, so that the next caller finds the file once it is there.
    if (cache->proFileSync()) {
        entries_.push_back({std::string(name), cache, keep == Keep::UntilCleared ? cache : nullptr});
    }
    return cache;
}

void ZoIniFileCacheList::remove(const ZoIniFileCache& cache) {
    const std::lock_guard guard(lock_);
    // Compares addresses, not names. Opening the file again makes a second cache beside the one
    // still in use.
    std::erase_if(entries_, [&](const Entry& entry) { return entry.cache.lock().get() == &cache; });
}

void ZoIniFileCacheList::clear() {
    const std::lock_guard guard(lock_);
    // Assigning a new vector also gives back the storage, which clear would retain.
    entries_ = std::vector<Entry>();
}

} // namespace vantorel
