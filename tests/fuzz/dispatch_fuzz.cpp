// Any request through the engine's dispatch, in process, against a scratch installation
// (engine_fixture.h) put back before every input. Byte 0 picks the address the request
// comes from (127.0.0.1, ALICE's last login, or 127.0.0.2, BOB's); the rest is the request,
// either as a datagram image (what the server receives) or, when it does not decode as one,
// as the command text itself, which lets the fuzzer work on the text directly.
//
// Whatever the request, nothing changes but the settings file and the folder of the user it
// names (and in the settings file only that user's entries), and no temporary file stays.
// Two rules of who may act, judged from the fixture's own accounts rather than the engine's
// command table: a data command naming a user, sent from an address that is not that
// user's last login address, changes nothing at all; a registration of a name that already
// has an account changes nothing at all (above all not its password).
// The transfer commands are left out: they connect back to the requester's TCP port, which
// is no place for a fuzzer; their side of the conversation is fuzzed by transfer_fuzz.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "common/codec.h"
#include "engine/protocol.h"
#include "engine/transfer.h"
#include "engine_fixture.h"

namespace {

using namespace ravizo;

bool isTransfer(const engine::Command* command) {
    return command && (command->handler == engine::userupCommand ||
                       command->handler == engine::userdownCommand ||
                       command->handler == engine::upsaveCommand ||
                       command->handler == engine::downsaveCommand);
}

// The commands that act on a user's data, with the field naming the user.
const std::map<std::string, int, std::less<>> kDataCommands = {
    {"dirlist", 2},     {"delit", 2},       {"usersize", 2},    {"createfolder", 2},
    {"addlovegame", 2}, {"dellovegame", 2}, {"getlovegame", 2}, {"uphabit", 3},
    {"downhabit", 3},
};

// Whether the request may change anything of the accounts the fixture holds.
bool mayActFor(const engine::Request& request, const fuzz::EngineFixture& fixture) {
    const std::string word(request.field(1));
    if (word == "userreg")
        return !fixture.hasAccount(toUpperAscii(request.field(2)));
    auto data = kDataCommands.find(word);
    if (data == kDataCommands.end()) return true;
    return fixture.loginAddressOf(toUpperAscii(request.field(data->second))) ==
           request.source.ip;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static fuzz::EngineFixture fixture;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    engine::Request request{std::string(bytes), {net::kLoopback + (data[0] & 1), 4000}};
    if (auto text = unpackText(bytes)) request.text = std::move(*text);
    const engine::Command* command = engine::lookupCommand(request.field(1));
    if (isTransfer(command)) return 0;

    fixture.reset();
    const auto before = fixture.snapshot();
    engine::dispatch(fixture.engine(), request);
    const std::string_view user =
        command && command->userField > 0 ? request.field(command->userField) : "";
    const bool named = command && command->userField > 0 && engine::isValidUserName(user) &&
                       mayActFor(request, fixture);
    const std::string folder = named ? "storage/" + toUpperAscii(user) : "";
    auto changed = fixture.changesOutside(before, named ? user : "", folder);
    // A login from an address ends every other account's binding to that address (one
    // account per PC): the one entry a login may change outside its own account.
    if (request.field(1) == "userlogin")
        std::erase_if(changed, [&](const std::string& c) {
            for (const char* section : {"USERLOGINIP\n", "USERLOGINUSE\n"}) {
                const std::string_view prefix(section);
                if (c.starts_with(prefix) &&
                    fixture.loginAddressOf(std::string_view(c).substr(prefix.size())) ==
                        request.source.ip)
                    return true;
            }
            return false;
        });
    if (!changed.empty()) {
        for (const std::string& c : changed) std::fprintf(stderr, "changed: %s\n", c.c_str());
        std::abort();
    }
    return 0;
}
