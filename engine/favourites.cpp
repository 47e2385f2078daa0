#include "engine/favourites.h"

#include <algorithm>

#include "common/profile.h"
#include "common/storage.h"
#include "engine/protocol.h"

namespace ravizo::engine {

namespace {

constexpr std::string_view kLoveGameSection = "LOVEGAME";
constexpr std::string_view kIdListKey = "IDLIST";
// Longest habit text and favourite list, in characters: what the settings file reads back
// as one value (profile::kMaxValueChars).
constexpr std::size_t kMaxStoredChars = profile::kMaxValueChars;

// Characters of UTF-8 text (continuation bytes do not count).
std::size_t characters(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

struct HabitKey {
    std::string_view section;
    std::string_view key;
};

HabitKey habitKey(std::string_view kind) {
    if (kind == "ime") return {"IME", "IMELIST"};
    return {"URL", "URLLIST"};
}

// An id that could not be stored as one element of the list: a line end would cut the
// stored value short and glue the next id onto it.
bool storableId(std::string_view id) { return id.find_first_of("\r\n") == std::string_view::npos; }

}  // namespace

std::string getlovegameCommand(const Engine& engine, const Request& request) {
    return "getlovegame|" +
           profile::get(engine.userSettingsPath(request.field(2)), kLoveGameSection, kIdListKey);
}

std::string addlovegameCommand(const Engine& engine, const Request& request) {
    const std::string_view id = request.field(3);
    if (!storableId(id)) return {};
    profile::edit(engine.userSettingsPath(request.field(2)), [&](profile::Document& d) {
        const std::string list = d.get(kLoveGameSection, kIdListKey);
        for (std::string_view element : splitAt(list, '|'))
            if (element == id) return;
        std::string longer = list + std::string(id) + "|";
        // A list the reading side would cut short is not stored at all.
        if (characters(longer) > kMaxStoredChars) return;
        d.write(kLoveGameSection, kIdListKey, longer);
    });
    return {};
}

std::string dellovegameCommand(const Engine& engine, const Request& request) {
    const std::string_view id = request.field(3);
    // Removing the empty last element would drop the final "|" that the next id relies on.
    if (id.empty()) return {};
    const std::string path = engine.userSettingsPath(request.field(2));
    if (!exists(path)) return {};
    profile::edit(path, [&](profile::Document& d) {
        const std::string list = d.get(kLoveGameSection, kIdListKey);
        std::vector<std::string_view> elements = splitAt(list, '|');
        auto at = std::find(elements.begin(), elements.end(), id);
        if (at == elements.end()) return;
        elements.erase(at);
        std::string kept;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (i > 0) kept += '|';
            kept += elements[i];
        }
        d.write(kLoveGameSection, kIdListKey, kept);
    });
    return {};
}

std::string uphabitCommand(const Engine& engine, const Request& request) {
    const std::size_t lineEnd = request.text.find("\r\n");
    if (lineEnd == std::string::npos) return {};  // no text part at all: nothing to store
    const std::string_view text = std::string_view(request.text).substr(lineEnd + 2);
    if (characters(text) > kMaxStoredChars) return {};
    const HabitKey habit = habitKey(request.field(2));
    const std::string path = engine.userSettingsPath(request.field(3));
    if (text.empty())
        profile::deleteKey(path, habit.section, habit.key);
    else
        profile::write(path, habit.section, habit.key, text);
    return {};
}

std::string downhabitCommand(const Engine& engine, const Request& request) {
    const HabitKey habit = habitKey(request.field(2));
    const std::string value =
        profile::get(engine.userSettingsPath(request.field(3)), habit.section, habit.key);
    if (value.empty()) return {};
    return "downhabit|" + std::string(request.field(2)) + "|\r\n" + value;
}

}  // namespace ravizo::engine
