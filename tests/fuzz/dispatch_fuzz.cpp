// Any request through the engine's dispatch, in process, against a scratch installation
// (engine_fixture.h) put back before every input. Byte 0 picks the address the request
// comes from (127.0.0.1, ALICE's last login, or 127.0.0.2, BOB's); the rest is the request,
// either as a datagram image (what the server receives) or, when it does not decode as one,
// as the command text itself, which lets the fuzzer work on the text directly.
//
// Whatever the request, nothing changes but the settings file and the folder of the user it
// names (and in the settings file only that user's entries), and no temporary file stays.
// The transfer commands are left out: they connect back to the requester's TCP port, which
// is no place for a fuzzer; their side of the conversation is fuzzed by transfer_fuzz.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
    const bool named = command && command->userField > 0 && engine::isValidUserName(user);
    const std::string folder = named ? "storage/" + toUpperAscii(user) : "";
    const auto changed = fixture.changesOutside(before, named ? user : "", folder);
    if (!changed.empty()) {
        for (const std::string& c : changed) std::fprintf(stderr, "changed: %s\n", c.c_str());
        std::abort();
    }
    return 0;
}
