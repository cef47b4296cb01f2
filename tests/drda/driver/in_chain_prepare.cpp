// Linked into a copy of the NRQ driver in place of the driver's own choice: every first execution is prepared in
// the chain of its command, its values sent in the types of their bindings, as on a server that describes no input.

#include "drda/query/prepare_form.h"

namespace vantorel {

bool describesInputAtPrepare(const ServerProfile&) {
    return false;
}

} // namespace vantorel
