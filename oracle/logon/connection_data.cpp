#include "oracle/logon/connection_data.h"

#include <algorithm>

namespace vantorel {

bool TTCAlgorithmList::offers(std::uint8_t id) const {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void TTCConnData::initSecurityServices() {
    encryptionTypes.ids.clear();
    integrityTypes.ids.clear();
    if (usesSecurityToken(authenticationMethod)) {
        encryptionTypes.ids.push_back(0);
        integrityTypes.ids.push_back(0);
    }
}

Status TTCConnData::getUserName(ZoMemoryBuffer& clear) const {
    return clear.init(userName, credentialKey);
}

Status TTCConnData::getPassword(ZoMemoryBuffer& clear) const {
    return clear.init(password, credentialKey);
}

} // namespace vantorel
