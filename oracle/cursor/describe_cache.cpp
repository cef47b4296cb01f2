#include "oracle/cursor/statement.h"

#include "support/parse/scanner.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>

namespace vantorel {

namespace {

/// Counts every lookup of every describe cache of the process; the entries' stamps are its values.
std::atomic<std::uint32_t> useCounter{0};

constexpr std::uint32_t hitsKeptWhole = 16;
constexpr std::uint32_t hitWeight = 32;

bool isKeyword(const ZoScannerW::Token& token, std::u16string_view keyword) {
    const std::u16string_view text = token.view();
    if (token.type != TokenType::Word || text.size() != keyword.size()) {
        return false;
    }
    return std::equal(text.begin(), text.end(), keyword.begin(), [](char16_t left, char16_t right) {
        const auto upper = [](char16_t unit) {
            return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - (u'a' - u'A')) : unit;
        };
        return upper(left) == right;
    });
}

/// Whether the token, perhaps with the one after it, ends a select list.
bool endsSelectList(ZoScannerW& scanner, const ZoScannerW::Token& token) {
    if (isKeyword(token, u"WHERE") || isKeyword(token, u"UNION") || isKeyword(token, u"SELECT")) {
        return true;
    }
    const bool pairFirst = isKeyword(token, u"ORDER") || isKeyword(token, u"GROUP");
    const bool forFirst = isKeyword(token, u"FOR");
    if (!pairFirst && !forFirst) {
        return false;
    }
    const std::size_t after = scanner.position();
    const ZoScannerW::Token next = scanner.getToken();
    scanner.setPosition(after);
    return pairFirst ? isKeyword(next, u"BY") : isKeyword(next, u"UPDATE");
}

} // namespace

std::optional<std::u16string> selectListKey(std::u16string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    ZoScannerW scanner(text);
    // A word inside a comment or a q-quoted literal ends nothing: else two queries whose lists differ only behind it
    // would share one key, and the second would be read with the first one's columns.
    scanner.skipComments = true;
    scanner.alternativeQuotes = true;
    ZoScannerW::Token token = scanner.getToken();
    if (!isKeyword(token, u"SELECT")) {
        return std::nullopt;
    }
    std::size_t keyEnd = token.endPosition();
    for (;;) {
        token = scanner.getToken();
        if (token.type == TokenType::End) {
            return std::u16string(text.substr(0, keyEnd));
        }
        if (endsSelectList(scanner, token)) {
            break;
        }
        keyEnd = token.endPosition();
    }
    // A further select anywhere behind the list (a subquery, a union branch) makes the list's columns unknowable.
    for (; token.type != TokenType::End; token = scanner.getToken()) {
        if (isKeyword(token, u"SELECT")) {
            return std::nullopt;
        }
    }
    return std::u16string(text.substr(0, keyEnd));
}

void TTCStmt::cacheDescribe(std::u16string key) {
    if (describeShared || !ownedDescribe_) {
        return;
    }
    std::vector<TTCDescribeCacheEntry>& cache = server_->describeCache;
    TTCDescribeCacheInfo* target = nullptr;
    if (cache.size() < server_->describeCacheLimit) {
        auto value = std::unique_ptr<TTCDescribeCacheInfo>(new (std::nothrow) TTCDescribeCacheInfo);
        if (!value) {
            return;
        }
        target = value.get();
        try {
            cache.push_back(TTCDescribeCacheEntry{std::move(key), 0, std::move(value)});
        } catch (const std::bad_alloc&) {
            return;
        }
        ++TTCDescribeCacheCounters::statements;
    } else {
        TTCDescribeCacheEntry* victim = nullptr;
        std::uint32_t lowest = std::numeric_limits<std::uint32_t>::max();
        for (TTCDescribeCacheEntry& entry : cache) {
            auto* info = static_cast<TTCDescribeCacheInfo*>(entry.value.get());
            if (info == nullptr || info->users != 0) {
                continue;
            }
            if (info->hits > hitsKeptWhole) {
                info->hits /= 2;
            }
            const std::uint32_t score = hitWeight * info->hits - info->stamp;
            if (victim == nullptr || score < lowest) {
                victim = &entry;
                lowest = score;
            }
        }
        if (victim == nullptr) {
            ++TTCDescribeCacheCounters::full;
            return;
        }
        victim->key = std::move(key);
        target = static_cast<TTCDescribeCacheInfo*>(victim->value.get());
    }
    target->info = std::move(*ownedDescribe_);
    target->users = 1;
    target->hits = 1;
    target->stamp = useCounter.load();
    ownedDescribe_.reset();
    describeInfo = &target->info;
    cacheEntry = target;
    describeShared = true;
}

// The cache lookup of a describe: true on a hit, which the statement now shares.
bool TTCStmt::shareCachedDescribe(std::u16string_view key) {
    ++useCounter;
    ++TTCDescribeCacheCounters::lookups;
    for (TTCDescribeCacheEntry& entry : server_->describeCache) {
        auto* info = static_cast<TTCDescribeCacheInfo*>(entry.value.get());
        if (info == nullptr || entry.key != key) {
            continue;
        }
        releaseDescribeInfo();
        cacheEntry = info;
        describeInfo = &info->info;
        columnCount = static_cast<std::int32_t>(info->info.size());
        describeShared = true;
        ++info->users;
        ++info->hits;
        info->stamp = useCounter.load();
        ++TTCDescribeCacheCounters::hits;
        return true;
    }
    return false;
}

} // namespace vantorel
