// Favourite games and habit texts in the user's SYSTEM.INI: "addlovegame",
// "dellovegame", "getlovegame", "uphabit", "downhabit".
#pragma once

#include <string>

#include "engine/engine.h"

namespace ravizo::engine {

struct Request;

std::string addlovegameCommand(const Engine& engine, const Request& request);
std::string dellovegameCommand(const Engine& engine, const Request& request);
std::string getlovegameCommand(const Engine& engine, const Request& request);
std::string uphabitCommand(const Engine& engine, const Request& request);
std::string downhabitCommand(const Engine& engine, const Request& request);

}  // namespace ravizo::engine
