/*
 * Holds the client's single ClientState, created on the first call.
 */
#include "client/net/clientstate.h"

namespace ravizo::client {

ClientState& clientState() {
    static ClientState state;
    return state;
}

}  // namespace ravizo::client
