// The connection's packages at connect time: checked, and created where they are missing, on the connection's own
// session.

#include "drda/connection/connection.h"
#include "drda/connection/messages.h"
#include "drda/packages/package.h"
#include "framework/diag/errors.h"
#include "support/base/memory.h"
#include "support/base/scope_exit.h"

#include <algorithm>

namespace vantorel {
namespace {

/// The server's SQLCODE for a missing authority: a second bind would fail as the first did.
constexpr std::int32_t notAuthorized = -551;
// An LUW server above this level gets a logon of its own for the bind: level 7 does, level 6 does
// not.
constexpr std::uint16_t bindSqlamLevel = 6;
constexpr std::u16string_view packageVersion = u"01";

bool holdsNativeError(std::span<const ErrorPtr> records, std::int32_t nativeError) {
    return std::ranges::any_of(records,
                               [nativeError](const ErrorPtr& error) { return error->nativeError() == nativeError; });
}

// An empty option counts as not given, so the bind receives no value instead of an empty name.
std::optional<std::u16string> givenText(const std::u16string& text) {
    return text.empty() ? std::nullopt : std::optional<std::u16string>(text);
}

} // namespace

// Decides whether the packages must be created and, where they exist, sizes the section stack from
// them. A failed check is no failure here: it sets mustCreate, and its records go to checkFailures
// for the caller.
Status NrqConnection::sizeSectionStack(bool& mustCreate, ZoErrorList& checkFailures) {
    mustCreate = nrq.createPackages;
    // A check is pointless when creation is asked for anyway, and not needed when the stack is
    // already filled and no validation is wanted.
    if (mustCreate || (!communication.freeSections.empty() && !nrq.validatePackage)) {
        return Status::Ok;
    }
    std::uint16_t sections = 0;
    NRQPackage packages(communication);
    if (!packages.validatePackages(sections, &checkFailures)) {
        mustCreate = true;
        return Status::Ok;
    }
    if (sections == 0) {
        return Status::Ok;
    }
    const auto room = static_cast<std::uint32_t>(communication.freeSections.size());
    // With room for 1000 sections and packages that hold 200, the warning goes out and the stack
    // is filled anew with 200.
    if (room != 0 && sections < room) {
        warn(Error::GeneralWarning, NrqConnectionMessage::PackageSectionsFewer, static_cast<std::int32_t>(sections),
             static_cast<std::int32_t>(room));
    }
    fillFreeSections(communication, sections);
    return Status::Ok;
}

Status NrqConnection::createPackages() {
    const ServerProfile& profile = communication.profile;
    const bool bindLogin = profile.isLuw() && communication.sqlamLevel > bindSqlamLevel;
    if (bindLogin) {
        RETURN_IF_FAILED(logOnAgain(/*bindLogin=*/true));
    }
    std::u16string qualifier = nrq.alternateId.empty() ? plainUserName : nrq.alternateId;
    const ScopeExit wipe([&qualifier] { ramWipe(qualifier.data(), qualifier.size() * sizeof(char16_t)); });
    const auto sections = static_cast<std::uint16_t>(communication.freeSections.size());
    NRQPackage packages(communication);
    const auto bind = [&](bool replace, bool dropFirst) {
        return packages.bindPackages(sections, communication.packageCollection, givenText(qualifier),
                                     givenText(nrq.packageOwner), packageVersion, replace, nrq.packageNamePrefix,
                                     dropFirst);
    };
    // A missing authority would fail the second attempt as it failed the first.
    RETURN_IF_FAILED(bindWithRetry(
        socket, bind, [](std::span<const ErrorPtr> first) { return !holdsNativeError(first, notAuthorized); }));
    // The ordinary logon comes back before the grant, which therefore does not run under the bind
    // logon.
    if (bindLogin) {
        RETURN_IF_FAILED(logOnAgain(/*bindLogin=*/false));
    }
    // A refused grant does not fail the connection: the packages are bound and committed by then.
    if (nrq.grantExecute) {
        ignoreOutcome(packages.grantExecute(nrq.grantAuthorizationId, nrq.packageNamePrefix));
    }
    return Status::Ok;
}

} // namespace vantorel
