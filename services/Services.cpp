/*
 * Holds the process-wide service pointers in one function-local static, built on first use.
 */
#include "services/Services.h"

namespace services {

Services& Current() {
    static Services current;
    return current;
}

void Install(Services installed) { Current() = installed; }
void Reset() { Current() = Services{}; }

}  // namespace services
