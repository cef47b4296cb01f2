#include "drda/session/communication.h"

#include "drda/session/socket.h"
#include "drda/wire/read_buffer.h"
#include "drda/wire/write_buffer.h"
#include "support/text/compare.h"

#include <algorithm>
#include <array>

namespace vantorel {
namespace {

constexpr std::uint16_t sqlamLevelOfEarlyLuw = 5;
/// At this SQLAM level and below no LOB length travels in the 9-byte form.
constexpr std::uint16_t lastSqlamWithoutLongLobLength = 7;

} // namespace

NumberOrder numberOrderOfTypeDefinition(std::u16string_view name) {
    constexpr std::array bigEndianNames = {std::u16string_view(u"QTDSQL370"), std::u16string_view(u"QTDSQL400"),
                                           std::u16string_view(u"QTDSQLASC")};
    return std::ranges::any_of(bigEndianNames, [&](std::u16string_view known) { return strEqualCi(name, known); })
               ? NumberOrder::BigEndian
               : NumberOrder::LittleEndian;
}

DrdaCommunication::DrdaCommunication(DrdaSocket& socketIn, DrdaNetReadBuffer& readBufferIn,
                                     DrdaNetWriteBuffer& writeBufferIn, DrdaSessionOwner* ownerIn)
    : socket(socketIn), readBuffer(readBufferIn), writeBuffer(writeBufferIn), owner(ownerIn) {}

DrdaCommunication::~DrdaCommunication() = default;

void DrdaCommunication::reset() {
    connectCompleted = false;
    host.clear();
    port.clear();
    databaseName.clear();
    packageName.clear();
    collection.clear();
    packageCollection.clear();
    userId_.setEmpty();
    password_.setEmpty();
    serverExternalName.clear();
    productId.clear();
    serverName.clear();
    serverClassName.clear();
    serverReleaseLevel.clear();
    typeDefinitionName.clear();
    kerberosPrincipal.clear();
    interruptHost.clear();
    interruptPort.clear();
    interruptToken.clear();
    crypto.reset();
    readBuffer.setCipher(nullptr);
    // The buffers outlive the connection: what the last server's edition and type definition set in them goes too.
    readBuffer.hexadecimalFloats = writeBuffer.hexadecimalFloats = false;
    writeBuffer.numberOrder = NumberOrder::BigEndian;
    readBuffer.setSessionNumberOrder(NumberOrder::BigEndian);
    encryptionAlgorithm = EncryptionAlgorithm::Des;
    featuresConfigured = false;
    upperCaseUserId = true;
    bigEndianNumbers = false;
    autocommit = true;
    concurrentAccessMode = ConcurrentAccess::ServerDefault;
    concurrentAccessMode2 = ConcurrentAccess::ServerDefault;
    profile = {};
    agentLevel = 0;
    secmgrLevel = 9;
    syncptmgrLevel = cmntcpipLevel = sqlamLevel = rdbLevel = rsyncmgrLevel = 0;
    parameterCcsid = 500;
    singleByteCcsid = 1252;
    doubleByteCcsid = 1200;
    mixedCcsid = 1208;
    xmlCcsid = 1208;
    serverSingleByteCcsid = serverDoubleByteCcsid = serverMixedCcsid = serverXmlCcsid = 0;
    requestedSqlamLevel = 0;
    requestedCmntcpipLevel = 8;
    dataEncryption = false;
}

void DrdaCommunication::identifyServer() {
    profile.serverType = serverTypeOfClassName(serverClassName);
}

void DrdaCommunication::configureServerFeatures() {
    if (profile.serverType == 0) {
        identifyServer();
    }
    // A concurrent-access clause is kept only for the servers whose profile takes one.
    profileOptions.concurrentAccess = concurrentAccessMode != ConcurrentAccess::ServerDefault;
    profileOptions.concurrentAccessHostra = concurrentAccessMode2 != ConcurrentAccess::ServerDefault;
    configureProfile(profile, profileOptions);
    if (!isFamilyClassName(serverClassName)) {
        // A server of another kind that speaks the protocol takes its values as the first row, however many
        // follow, and refuses an atomic array's ATMIND as a syntax error, after which it drops the connection: its
        // parameter arrays go row by row.
        profile.multiRowInput = false;
    }
    readBuffer.hexadecimalFloats = writeBuffer.hexadecimalFloats = profile.isHostra();
    if (!typeDefinitionName.empty()) {
        const NumberOrder order = numberOrderOfTypeDefinition(typeDefinitionName);
        bigEndianNumbers = order == NumberOrder::BigEndian;
        writeBuffer.numberOrder = order;
        readBuffer.setSessionNumberOrder(order);
    }
    if (profile.speaksSqlam5()) {
        sqlamLevel = sqlamLevelOfEarlyLuw;
    }
    if (sqlamLevel <= lastSqlamWithoutLongLobLength) {
        profile.nineByteLobLength = false;
    }
    if (!profile.concurrentAccess) {
        concurrentAccessMode = ConcurrentAccess::ServerDefault;
    }
    if (!profile.concurrentAccessHostra) {
        concurrentAccessMode2 = ConcurrentAccess::ServerDefault;
    }
    featuresConfigured = true;
}

bool DrdaCommunication::fallBackToDes() {
    if (keyExchangeOk || !preferAes || encryptionAlgorithm != EncryptionAlgorithm::Aes ||
        !mayPreferAes(securityMechanism)) {
        return false;
    }
    encryptionAlgorithm = EncryptionAlgorithm::Des;
    preferAes = false;
    return true;
}

Status DrdaCommunication::storeProtectedText(ZoMemoryBuffer& buffer, std::u16string_view text) {
    if (owner != nullptr) {
        return owner->encryptCredential(buffer, text);
    }
    if (!ownLettersDrawn_) {
        // Its own secrets need letters of its own, from the system's random source; undrawn letters hide nothing.
        buffer.setEmpty();
        RETURN_IF_FAILED(ownLetters_.draw());
        ownLettersDrawn_ = true;
    }
    return ownLetters_.encrypt(buffer, text);
}

Status DrdaCommunication::revealProtectedText(ZoMemoryBuffer& clear, const ZoMemoryBuffer& buffer) const {
    return ownLetters_.decrypt(clear, buffer);
}

Status DrdaCommunication::setUserId(std::u16string_view text) {
    return storeProtectedText(userId_, text);
}

Status DrdaCommunication::setPassword(std::u16string_view text) {
    return storeProtectedText(password_, text);
}

Status DrdaCommunication::getUserId(ZoMemoryBuffer& clear) const {
    return owner != nullptr ? owner->getUserName(clear) : revealProtectedText(clear, userId_);
}

Status DrdaCommunication::getPassword(ZoMemoryBuffer& clear) const {
    return owner != nullptr ? owner->getPassword(clear) : revealProtectedText(clear, password_);
}

bool DrdaCommunication::hasUserId() const {
    ZoMemoryBuffer clear;
    return succeeded(getUserId(clear)) && !clear.empty();
}

bool DrdaCommunication::hasPassword() const {
    ZoMemoryBuffer clear;
    return succeeded(getPassword(clear)) && !clear.empty();
}

} // namespace vantorel
