/*
 * Derives what a server can do from its class name, version and release. A class name gives a
 * server type, the type gives an edition, and configureProfile looks up edition, version and
 * release in one table for the level code and a set of capability bits. The bits that the
 * connection's options do not ask for are masked out, and the rest are spread over the bool
 * members of the profile. One numbering ties this together: a capability's enumerator value is
 * both its bit position and its index in capabilityMembers, which has and set use too.
 */
#include "drda/session/server_profile.h"

#include "support/text/compare.h"

#include <array>
#include <cstddef>
#include <initializer_list>

namespace vantorel {
namespace {

struct ClassName {
    std::u16string_view name;
    // ServerProfile::edition sorts these numbers: 3 is Hostra, 8 is Midra, and the others in this
    // table fall to the Linux, UNIX and Windows edition.
    std::uint16_t type;
};

// In the order in which they are compared: "QNRQ" must come after the names it begins.
constexpr std::array classNames = {
    ClassName{u"QNRQ/NT", 1},  ClassName{u"QNRQ/LINUX", 4}, ClassName{u"QNRQ/LINUX390", 7}, ClassName{u"QNRQ/6000", 2},
    ClassName{u"QNRQ/SUN", 5}, ClassName{u"QNRQ/HPUX", 6},  ClassName{u"QNRQ", 3},          ClassName{u"QMD", 8},
};

using CapabilitySet = std::uint32_t;

// Bit n stands for the enumerator of value n, so DescribeInput (0) and Bigint (3) together give 1
// | 8 = 9. The 21 enumerators fit the 32 bits; a capability of value 32 or more would need a wider
// set.
constexpr CapabilitySet capabilities(std::initializer_list<Capability> list) {
    CapabilitySet set = 0;
    for (const Capability capability : list) {
        set |= CapabilitySet{1} << static_cast<unsigned>(capability);
    }
    return set;
}

using enum Capability;

// Each Midra set contains the one before it, so a capability added here reaches every Midra row of
// the table.
constexpr CapabilitySet midraAlways =
    capabilities({IndexCardinality, TableCardinality, GraphicSupported, Bigint, EarlyLuwServer});
constexpr CapabilitySet midra12 =
    midraAlways | capabilities({ReexecuteOnTypeError, PreparedCall, DescribeInput, AtomicArrays, Batches});
constexpr CapabilitySet midra13 = midra12 | capabilities({MultiRowInput, AtomicChainsByDefault});
constexpr CapabilitySet midra15 = midra13 | capabilities({NineByteLobLength, InterruptSupported});

constexpr CapabilitySet hostraAlways =
    capabilities({DescribeInput, ReexecuteOnTypeError, AtomicArrays, Batches, EarlyLuwServer});
constexpr CapabilitySet hostra73 =
    hostraAlways | capabilities({InterruptSupported, Bigint, NineByteLobLength, IndexCardinality, TableCardinality,
                                 Decfloat, ConnectionOptionFeature});

// EarlyLuwServer is left out on purpose of the result: rows built on this set turn earlyLuwServer
// off, although the member defaults to true.
constexpr CapabilitySet luwBase = capabilities(
    {Bigint, DescribeInput, ReexecuteOnTypeError, PreparedCall, InterruptSupported, Batches, FullLuwFeatures,
     KeepsPreparedAcrossUnitOfWork, ExtendedSqlda, MultiRowInput, GraphicSupported, AtomicChainsByDefault});
constexpr CapabilitySet luw9 =
    luwBase | capabilities({ConnectionOptionFeature, NineByteLobLength, IndexCardinality, TableCardinality});

// The largest 16-bit number, so as an inclusive upper bound it shuts out no version or release.
constexpr std::uint16_t anyNumber = 0xFFFF;

/// The versions and releases of an edition that share a level code and capabilities.
struct ProfileRow {
    ServerEdition edition;
    // All four bounds are inclusive. Version 9 with release 49 takes the row without Decfloat, and
    // release 50 the next one, which has it.
    std::uint16_t firstVersion;
    std::uint16_t lastVersion;
    std::uint16_t firstRelease;
    std::uint16_t lastRelease;
    std::uint16_t levelCode;
    CapabilitySet capabilities;
};

// The first row that matches holds; the rows of each edition cover every version and release.
constexpr std::array profileRows = {
    ProfileRow{ServerEdition::Midra, 4, 4, 0, anyNumber, 1, midraAlways},
    ProfileRow{ServerEdition::Midra, 5, 5, 0, 19, 11, midraAlways | capabilities({Batches})},
    ProfileRow{ServerEdition::Midra, 5, 5, 20, 29, 12, midra12},
    ProfileRow{ServerEdition::Midra, 5, 5, 30, 39, 13, midra13},
    ProfileRow{ServerEdition::Midra, 5, 5, 40, anyNumber, 14, midra13},
    ProfileRow{ServerEdition::Midra, 6, 6, 0, anyNumber, 15, midra15},
    ProfileRow{ServerEdition::Midra, 0, anyNumber, 0, anyNumber, 16, midra15 | capabilities({ConcurrentAccess})},

    ProfileRow{ServerEdition::Hostra, 6, 6, 0, anyNumber, 70, hostraAlways | capabilities({ConnectionOptionFeature})},
    ProfileRow{ServerEdition::Hostra, 7, 7, 0, anyNumber, 71, hostraAlways},
    ProfileRow{ServerEdition::Hostra, 8, 8, 0, anyNumber, 72,
               hostraAlways | capabilities({InterruptSupported, IndexCardinality, TableCardinality})},
    ProfileRow{ServerEdition::Hostra, 9, 9, 0, anyNumber, 73, hostra73},
    ProfileRow{ServerEdition::Hostra, 0, anyNumber, 0, anyNumber, 74,
               hostra73 | capabilities({ConcurrentAccess, ConcurrentAccessHostra})},

    ProfileRow{ServerEdition::Luw, 6, 6, 0, anyNumber, ServerProfile::luwVersion6Level, capabilities({EarlyLuwServer})},
    ProfileRow{ServerEdition::Luw, 7, 7, 0, anyNumber, ServerProfile::luwVersion7Level, capabilities({Batches})},
    ProfileRow{ServerEdition::Luw, 8, 8, 0, anyNumber, 136,
               luwBase | capabilities({IndexCardinality, TableCardinality})},
    ProfileRow{ServerEdition::Luw, 9, 9, 0, 49, 137, luw9},
    ProfileRow{ServerEdition::Luw, 9, 9, 50, 69, 137, luw9 | capabilities({Decfloat})},
    ProfileRow{ServerEdition::Luw, 9, 9, 70, anyNumber, 137, luw9 | capabilities({Decfloat, ConcurrentAccess})},
    ProfileRow{ServerEdition::Luw, 10, anyNumber, 0, anyNumber, 138, luw9 | capabilities({Decfloat, ConcurrentAccess})},
    ProfileRow{ServerEdition::Luw, 0, 5, 0, anyNumber, 138, luwBase},
};

/// Each capability's member, in the order of the enumeration.
constexpr std::array capabilityMembers = {
    &ServerProfile::describeInput,
    &ServerProfile::reexecuteOnTypeError,
    &ServerProfile::preparedCall,
    &ServerProfile::bigint,
    &ServerProfile::interruptSupported,
    &ServerProfile::earlyLuwServer,
    &ServerProfile::atomicArrays,
    &ServerProfile::batches,
    &ServerProfile::keepsPreparedAcrossUnitOfWork,
    &ServerProfile::extendedSqlda,
    &ServerProfile::multiRowInput,
    &ServerProfile::graphicSupported,
    &ServerProfile::nineByteLobLength,
    &ServerProfile::indexCardinality,
    &ServerProfile::tableCardinality,
    &ServerProfile::decfloat,
    &ServerProfile::fullLuwFeatures,
    &ServerProfile::connectionOptionFeature,
    &ServerProfile::atomicChainsByDefault,
    &ServerProfile::concurrentAccess,
    &ServerProfile::concurrentAccessHostra,
};
// This checks the number of entries, not their order: two swapped members would still compile and
// answer for each other. An enumerator appended after ConcurrentAccessHostra has to be named here
// in its place.
static_assert(capabilityMembers.size() == static_cast<std::size_t>(ConcurrentAccessHostra) + 1);

/// The capabilities that a row offers and the connection's options must also ask for.
CapabilitySet askedFor(const ProfileOptions& options) {
    // Collecting refusals and inverting them leaves the bits of all other capabilities set, so
    // only these four can be withheld. An option that is on grants nothing by itself; the row must
    // offer the capability as well.
    CapabilitySet refused = 0;
    const auto refuseUnless = [&refused](bool asked, Capability capability) {
        if (!asked) {
            refused |= capabilities({capability});
        }
    };
    refuseUnless(options.connectionOptionFlag, ConnectionOptionFeature);
    refuseUnless(options.atomicChainsOption, AtomicChainsByDefault);
    refuseUnless(options.concurrentAccess, ConcurrentAccess);
    refuseUnless(options.concurrentAccessHostra, ConcurrentAccessHostra);
    return ~refused;
}

// Table order decides between overlapping rows. Midra 5 with release 25 stops at the row for 20 to
// 29 and gets level 12, while Midra 7 passes the specific rows and ends at the open one with level
// 16. That open row would also match version 4, so it has to stay behind the others.
const ProfileRow& rowOf(ServerEdition edition, std::uint16_t version, std::uint16_t release) {
    for (const ProfileRow& row : profileRows) {
        if (row.edition == edition && version >= row.firstVersion && version <= row.lastVersion &&
            release >= row.firstRelease && release <= row.lastRelease) {
            return row;
        }
    }
    // Reached only for an edition without rows, which is Unknown; configureProfile replaces that
    // one before it asks.
    return profileRows.back();
}

} // namespace

ServerEdition ServerProfile::edition() const {
    switch (serverType) {
    case 0:
        return ServerEdition::Unknown;
    case ServerProfile::hostraType:
        return ServerEdition::Hostra;
    case ServerProfile::midraType:
        return ServerEdition::Midra;
    // Any number not named above lands here, including ones that no class name yields.
    default:
        return ServerEdition::Luw;
    }
}

namespace {

const ClassName* findClassName(std::u16string_view className) {
    for (const ClassName& entry : classNames) {
        if (strEqualCi(className, entry.name)) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

std::uint16_t serverTypeOfClassName(std::u16string_view className) {
    const ClassName* const entry = findClassName(className);
    // The fallback equals the type of "QNRQ/NT", so the result does not tell an unknown name from
    // that one; isFamilyClassName does.
    return entry != nullptr ? entry->type : 1;
}

bool isFamilyClassName(std::u16string_view className) {
    return findClassName(className) != nullptr;
}

bool ServerProfile::has(Capability capability) const {
    return this->*capabilityMembers[static_cast<std::size_t>(capability)];
}

// Changes the one member and leaves levelCode alone. The next configureProfile overwrites what was
// set here.
void ServerProfile::set(Capability capability, bool value) {
    this->*capabilityMembers[static_cast<std::size_t>(capability)] = value;
}

void configureProfile(ServerProfile& profile, const ProfileOptions& options) {
    // Only these three fields are input. Starting again from the defaults keeps anything from an
    // earlier call or from set out of the new profile.
    const ServerProfile identity{
        .serverType = profile.serverType, .version = profile.version, .release = profile.release};
    profile = identity;
    // A server not yet identified is taken for the Linux, UNIX and Windows edition.
    const ServerEdition edition = profile.edition() == ServerEdition::Unknown ? ServerEdition::Luw : profile.edition();
    const ProfileRow& row = rowOf(edition, profile.version, profile.release);
    profile.levelCode = row.levelCode;
    const CapabilitySet granted = row.capabilities & askedFor(options);
    for (std::size_t index = 0; index < capabilityMembers.size(); ++index) {
        // The shift binds tighter than the mask. For Linux, UNIX and Windows version 6 the set is
        // 1 << 5 = 32, so index 5 makes earlyLuwServer true and every other index writes false.
        profile.*capabilityMembers[index] = (granted >> index & 1U) != 0;
    }
}

} // namespace vantorel
