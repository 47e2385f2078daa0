// Transfer commands: "userup", "userdown", "upsave", "downsave". Each connects back to the
// client's TCP port 11437 and runs the whole conversation on the worker's thread; none
// sends a reply datagram.
#pragma once

#include <string>

#include "common/net.h"
#include "engine/engine.h"

namespace ravizo::engine {

struct Request;

std::string userupCommand(const Engine& engine, const Request& request);
std::string userdownCommand(const Engine& engine, const Request& request);
std::string upsaveCommand(const Engine& engine, const Request& request);
std::string downsaveCommand(const Engine& engine, const Request& request);

// The engine's side of "userup" and "upsave" once the client's connection stands (the
// commands connect back, then call these). They end when the conversation does; the caller
// closes the stream.
void receiveUpload(const Engine& engine, const Request& request, const net::TcpStream& stream);
void receiveSave(const Engine& engine, const Request& request, const net::TcpStream& stream);

}  // namespace ravizo::engine
