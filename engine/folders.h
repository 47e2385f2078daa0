// Folder commands on a user's Disk folder: "dirlist", "delit", "createfolder".
#pragma once

#include <string>

#include "engine/engine.h"

namespace ravizo::engine {

struct Request;

std::string dirlistCommand(const Engine& engine, const Request& request);
std::string delitCommand(const Engine& engine, const Request& request);
std::string createfolderCommand(const Engine& engine, const Request& request);

}  // namespace ravizo::engine
