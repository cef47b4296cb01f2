#include "drda/session/server_profile.h"

#include "support/text/compare.h"

#include <algorithm>
#include <array>

namespace vantorel {
namespace {

struct ClassName {
    std::u16string_view name;
    std::uint16_t type;
};

// In the order in which they are compared: "QNRQ" must come after the names it begins.
constexpr std::array classNames = {
    ClassName{u"QNRQ/NT", 1},  ClassName{u"QNRQ/LINUX", 4}, ClassName{u"QNRQ/LINUX390", 7}, ClassName{u"QNRQ/6000", 2},
    ClassName{u"QNRQ/SUN", 5}, ClassName{u"QNRQ/HPUX", 6},  ClassName{u"QNRQ", 3},          ClassName{u"QMD", 8},
};

void configureMidra(ServerProfile& profile, const ProfileOptions& options) {
    profile.indexCardinality = profile.tableCardinality = profile.graphicSupported = profile.bigint = true;
    const auto level12 = [&] {
        profile.reexecuteOnTypeError = profile.preparedCall = profile.describeInput = true;
        profile.atomicArrays = profile.batches = true;
    };
    const auto level13 = [&] {
        level12();
        profile.multiRowInput = profile.atomicChainsByDefault = true;
    };
    if (profile.version == 4) {
        profile.levelCode = 1;
    } else if (profile.version == 5) {
        if (profile.release < 20) {
            profile.levelCode = 11;
            profile.batches = true;
        } else if (profile.release < 30) {
            profile.levelCode = 12;
            level12();
        } else {
            profile.levelCode = profile.release < 40 ? 13 : 14;
            level13();
        }
    } else {
        profile.levelCode = profile.version == 6 ? 15 : 16;
        level13();
        profile.nineByteLobLength = profile.interruptSupported = true;
        profile.multiRowInputOff = false;
        profile.concurrentAccess = profile.version > 6 && options.concurrentAccess;
    }
}

void configureHostra(ServerProfile& profile, const ProfileOptions& options) {
    profile.describeInput = profile.reexecuteOnTypeError = profile.atomicArrays = profile.batches = true;
    const auto level73 = [&] {
        profile.interruptSupported = profile.bigint = profile.nineByteLobLength = true;
        profile.indexCardinality = profile.tableCardinality = profile.decfloat = true;
        profile.preparedCall = false;
        profile.connectionOptionFeature = options.connectionOptionFlag;
    };
    switch (profile.version) {
    case 6:
        profile.levelCode = 70;
        profile.connectionOptionFeature = options.connectionOptionFlag;
        break;
    case 7:
        profile.levelCode = 71;
        break;
    case 8:
        profile.levelCode = 72;
        profile.interruptSupported = profile.indexCardinality = profile.tableCardinality = true;
        break;
    case 9:
        profile.levelCode = 73;
        level73();
        break;
    default:
        profile.levelCode = 74;
        level73();
        profile.concurrentAccess = options.concurrentAccess;
        profile.concurrentAccessHostra = options.concurrentAccessHostra;
        break;
    }
}

void configureLuw(ServerProfile& profile, const ProfileOptions& options) {
    const auto baseSet = [&] {
        profile.bigint = profile.describeInput = profile.reexecuteOnTypeError = profile.preparedCall = true;
        profile.interruptSupported = profile.batches = profile.fullLuwFeatures = true;
        profile.keepsPreparedAcrossUnitOfWork = profile.extendedSqlda = profile.multiRowInput = true;
        profile.graphicSupported = true;
        profile.atomicChainsByDefault = options.atomicChainsOption;
        profile.earlyLuwServer = false;
    };
    const auto version9 = [&] {
        baseSet();
        profile.connectionOptionFeature = options.connectionOptionFlag;
        profile.nineByteLobLength = profile.indexCardinality = profile.tableCardinality = true;
    };
    switch (profile.version) {
    case 6:
        profile.levelCode = 134;
        break;
    case 7:
        profile.levelCode = 135;
        profile.batches = true;
        profile.earlyLuwServer = false;
        break;
    case 8:
        profile.levelCode = 136;
        baseSet();
        profile.indexCardinality = profile.tableCardinality = true;
        break;
    case 9:
        profile.levelCode = 137;
        version9();
        profile.decfloat = profile.release >= 50;
        profile.concurrentAccess = profile.release >= 70 && options.concurrentAccess;
        break;
    default:
        profile.levelCode = 138;
        if (profile.version < 6) {
            baseSet();
        } else {
            version9();
            profile.decfloat = true;
            profile.concurrentAccess = options.concurrentAccess;
        }
        break;
    }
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
    default:
        return ServerEdition::Luw;
    }
}

std::uint16_t serverTypeOfClassName(std::u16string_view className) {
    for (const ClassName& entry : classNames) {
        if (strEqualCi(className, entry.name)) {
            return entry.type;
        }
    }
    return 1;
}

void configureProfile(ServerProfile& profile, const ProfileOptions& options) {
    const ServerProfile identity{
        .serverType = profile.serverType, .version = profile.version, .release = profile.release};
    profile = identity;
    switch (profile.edition()) {
    case ServerEdition::Midra:
        configureMidra(profile, options);
        break;
    case ServerEdition::Hostra:
        configureHostra(profile, options);
        break;
    default:
        configureLuw(profile, options);
        break;
    }
}

} // namespace vantorel
