/*
 * Checks the arguments of each step and passes it on to the writer object, which does the work. A
 * writer comes from xpstCreate, takes the schema and then the data, and is handed over for good to
 * xpstCommit or xpstAbort. Apart from that, a thread can be given an error list here, from which
 * the last error text is read.
 */
#include "framework/persist/persistence.h"

#include "framework/persist/record_set_format.h"
#include "support/errors/catalog.h"
#include "support/errors/errors.h"

namespace vantorel {
namespace {

/// Owned. A plain pointer, so that no destructor of the library has to run at the end of a host's thread.
constinit thread_local ZoErrorList* ownErrors = nullptr;

} // namespace

Status xpstCreate(std::u16string_view name, PersistMode mode, std::unique_ptr<XPstPersist>& writer) {
    if (name.empty()) {
        return fail(PersistMessage::MissingArgument);
    }
    if (!isKnownPersistMode(mode)) {
        return fail(PersistMessage::UnknownMode);
    }
    // Held locally until it is open, so that a failure leaves the caller's pointer untouched.
    auto created = std::make_unique<XPstVantorelPersist>();
    RETURN_IF_FAILED(created->open(name, mode));
    writer = std::move(created);
    return Status::Ok;
}

Status xpstWriteSchema(XPstPersist& writer, std::span<const XmlColumnInfo> columns) {
    return columns.empty() ? fail(PersistMessage::MissingArgument) : writer.writeSchema(columns);
}

Status xpstWriteData(XPstPersist& writer, const XPstTempData& values, std::size_t rowCount) {
    return writer.writeData(values.stores(), rowCount);
}

Status xpstCommit(std::unique_ptr<XPstPersist> writer) {
    // The writer is a parameter by value and so is destroyed after the commit, whether that
    // succeeded or not.
    return writer ? writer->commit() : fail(PersistMessage::MissingArgument);
}

Status xpstAbort(std::unique_ptr<XPstPersist> writer) {
    if (!writer) {
        return fail(PersistMessage::MissingArgument);
    }
    writer->abort();
    return Status::Ok;
}

void xpstInitialize() {
    // Calls are not counted: a second one keeps the list, and a single xpstTerminate ends it.
    if (ownErrors == nullptr) {
        ownErrors = new ZoErrorList;
        ZoErrorKeeper::setErrorList(*ownErrors);
    }
}

void xpstTerminate() {
    if (ownErrors != nullptr) {
        // The keeper has to let go of the list before it is deleted, or it would keep a dangling
        // pointer.
        ZoErrorKeeper::giveUpErrorList();
        delete std::exchange(ownErrors, nullptr);
    }
}

std::string xpstGetLastErrorText() {
    if (const ZoError* const error = ZoErrorKeeper::getLastError()) {
        return std::string(error->getErrorText());
    }
    return std::string(winGetNarrowString(PersistMessage::NoErrorPending).view());
}

} // namespace vantorel
