// The system's two well-known ports.
#pragma once

#include <cstdint>

namespace ravizo {

// The engine's command datagrams (UDP).
inline constexpr std::uint16_t kCommandPort = 11436;
// A client's listener (TCP): the engine's transfer connections and the hand-over from a
// second client process.
inline constexpr std::uint16_t kTransferPort = 11437;

}  // namespace ravizo
