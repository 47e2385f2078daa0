// The commands of ravizo-cli on the client's session: one login, one command, one outcome.
// Runs on the thread of the QCoreApplication, whose event loop it turns while it waits.
#pragma once

#include "cli/invocation.h"
#include "cli/outcome.h"

namespace ravizo::cli {

// Runs `invocation` to its end: what it prints goes to standard output, its progress line
// to standard error; the outcome says how it ended.
Outcome runCommand(const Invocation& invocation);

}  // namespace ravizo::cli
