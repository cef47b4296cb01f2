#include "tests/error_fixture/error_fixture.h"

namespace vantorel {

void openHostCatalog() {
    // Lives as long as the host, whose errors it also keeps.
    static const test::CapturedErrors errors;
}

} // namespace vantorel
