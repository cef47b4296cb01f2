// The statement's parameter hooks: each hands over to the parameter room.

#include "drda/connection/connection.h"
#include "drda/params/parameters.h"
#include "drda/query/statement.h"
#include "framework/execute/parameter_sender.h"
#include "support/base/scope_exit.h"

namespace vantorel {

// Sends one value through the shared nrqSendParameter. The writer is emptied on failure because it
// may already hold the start of the request, so a failed value costs the request as a whole and
// the next execution writes from an empty buffer.
Status NRQStatement::sendParameters(SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode) {
    if (failed(nrqSendParameter(*this, number, data, length, mode))) {
        // No half-written request may remain behind a value that could not be converted.
        emptyWriter();
        return Status::Failed;
    }
    return Status::Ok;
}

Status NRQStatement::resetParameters(bool unbound) {
    const ServerProfile& profile = session().profile;
    const bool describedAgain = profile.isHostra() || profile.isMidra();
    // With the flag down, the next describeParameters call describes the statement again before it
    // looks for a descriptor.
    if (unbound && describedAgain) {
        preparedForm_.described = false;
    }
    if (unbound && !describedAgain && !preparedForm_.isBatch) {
        // The statement runs on in its prepared form, which is not described again: the server's description of
        // each parameter stays, so that a value bound again converts as it did on the first execution.
        nrqKeepServerDescriptions(query_.descriptors);
        nrqKeepServerDescriptions(execute_.descriptors);
    } else if (preparedForm_.isBatch) {
        for (std::size_t index = 0; index < batch_.size(); ++index) {
            // prepareBatch gives the nodes their requests one by one and stops at the first
            // failure, so a node may have none.
            if (DrdaStatementRequest* const request = batch_.node(index).request.get()) {
                request->descriptors.clear();
            }
        }
    } else {
        query_.descriptors.clear();
        execute_.descriptors.clear();
    }
    nrqResetParameterState(*this);
    return Status::Ok;
}

Status NRQStatement::describeParameters(SQLUSMALLINT number, ParameterDescription& description) {
    const bool returnMarker = prepared.hasReturnValue;
    if (returnMarker && number == 1) {
        description = nrqReturnValueDescription();
        return Status::Ok;
    }
    // The server does not count the return marker. With one, application parameter 3 is server
    // parameter 2 and, outside a batch, index 1; without one it stays 3 and gives index 2.
    const auto parameter = static_cast<SQLUSMALLINT>(number - (returnMarker ? 1 : 0));
    if (!preparedForm_.described) {
        RETURN_IF_FAILED(preparedForm_.isBatch ? describeBatch() : describeResultSet());
    }
    std::size_t index = 0;
    DrdaStatementRequest& request = parameterRequest(parameter, index);
    // An empty list costs a round trip of its own. Once the reply has filled it, further
    // parameters of the same request are answered from it.
    if (request.descriptors.empty()) {
        RETURN_IF_FAILED(request.writeDescribeRequest(request.parameterDescribeChain()));
        RETURN_IF_FAILED(request.sendAndReceive());
        RETURN_IF_FAILED(request.processReply());
    }
    const DrdaDescriptor* const descriptor = request.descriptors.at(index);
    if (descriptor == nullptr) {
        return fail(Error::InvalidDescriptorIndex);
    }
    nrqDescribeParameter(connection_, *descriptor, description);
    return Status::Ok;
}

Status NRQStatement::returnOutputParameters() {
    return nrqReturnOutputValues(*this);
}

std::uint32_t NRQStatement::boundParameterCount() const {
    return getParamCount();
}

std::uint32_t NRQStatement::parameterArraySize() const {
    // An array size of 0 counts as one set of parameters.
    return static_cast<std::uint32_t>(std::max<SQLULEN>(apd().arraySize, 1));
}

Status NRQStatement::sendParameter(std::uint32_t number, std::uint32_t row) {
    std::size_t& set = execution.setIndex;
    // The set index belongs to the whole execution. It points at the wanted row during this call
    // only, and the guard puts it back on each return, the failed read included.
    const ScopeExit restore([&set, before = set] { set = before; });
    set = row;
    // This reverses the shift of describeParameters: with a return value, server parameter 1 is
    // read from application parameter 2, while the send still goes out under number 1.
    const auto applicationNumber = static_cast<SQLUSMALLINT>(number + (prepared.hasReturnValue ? 1 : 0));
    ParameterValue value;
    RETURN_IF_FAILED(readParameter(*this, applicationNumber, value));
    return nrqSendParameter(*this, static_cast<SQLUSMALLINT>(number), value.data, value.length, SendMode::WholeValue,
                            NrqSendOrigin::Rebinding);
}

} // namespace vantorel
