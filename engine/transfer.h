// Transfer commands: "userup", "userdown", "upsave", "downsave". Each connects back to the
// client's TCP port 11437 and runs the whole conversation on the worker's thread; none
// sends a reply datagram.
#pragma once

#include <string>

#include "engine/engine.h"

namespace ravizo::engine {

struct Request;

std::string userupCommand(const Engine& engine, const Request& request);
std::string userdownCommand(const Engine& engine, const Request& request);
std::string upsaveCommand(const Engine& engine, const Request& request);
std::string downsaveCommand(const Engine& engine, const Request& request);

}  // namespace ravizo::engine
