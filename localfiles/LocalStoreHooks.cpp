/*
 * Builds the shared hook set on first use and keeps it.
 */
#include "localfiles/LocalStoreHooks.h"

namespace tw {

LocalStoreHooks& localStoreHooks() {
    static LocalStoreHooks hooks;
    return hooks;
}

}  // namespace tw
