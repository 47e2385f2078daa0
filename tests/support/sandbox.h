// The sandbox every test program enters before main() (sandbox.cpp, linked into every
// program under tests/; see tests/support/README.md): a network namespace of its own and a
// scratch home folder.
#pragma once

#include <string>

namespace ravizo::testing {

enum class PrivateNetwork {
    Entered,      // a new namespace, loopback up
    Inherited,    // already inside the one a parent test program made
    Unavailable,  // no right to make one: the machine's own network (said on stderr)
};

PrivateNetwork enterPrivateNetwork();

// The scratch folder HOME and XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and
// XDG_RUNTIME_DIR point at for the whole run; removed when the program exits.
const std::string& scratchHome();

}  // namespace ravizo::testing
