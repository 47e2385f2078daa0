// The engine's side of the transfers that take bytes in, and the rules for names that come
// with them, against the scratch installation of engine_fixture.h put back before every
// input. Input: byte 0 picks the case, byte 1 how the stream arrives in pieces, then the
// request's fields 4 and 5 up to the first line end ("userup|127.0.0.1|ALICE|" + that
// line), then the bytes of the connection.
//
//   0  "userup": list frame, data and end frames. Only ALICE's Disk folder may change.
//   1  "upsave": data and end frames into a save archive. Only ALICE's Save folder.
//   2  the download's send list for fields 4 and 5: every file it names lies inside
//      ALICE's Disk folder once the file system has resolved every link in its path (not
//      by the engine's own path helpers), and building it changes nothing.
//
// The conversations run over a local socket pair whose far end (fuzz_support.h) sends the
// bytes and takes the acknowledgements, so nothing here opens a network port.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>

#include "engine/protocol.h"
#include "engine/transfer.h"
#include "engine/transfer_files.h"
#include "engine_fixture.h"

namespace {

using namespace ravizo;

// The path with every link resolved by the file system lies in the folder (also resolved).
// Storage paths separate with "\" and are turned native here by hand.
bool liesInside(std::string folder, std::string path) {
    namespace fs = std::filesystem;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    std::replace(path.begin(), path.end(), '\\', '/');
    std::error_code ec;
    const fs::path base = fs::canonical(folder, ec);
    if (ec) return false;
    const fs::path real = fs::weakly_canonical(path, ec);
    if (ec) return false;
    return std::mismatch(base.begin(), base.end(), real.begin(), real.end()).first == base.end();
}

void failIfChanged(const std::vector<std::string>& changed) {
    if (changed.empty()) return;
    for (const std::string& c : changed) std::fprintf(stderr, "changed: %s\n", c.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static fuzz::EngineFixture fixture;
    const engine::Engine& engine = fixture.engine();
    const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::size_t lineEnd = input.find('\n');
    const std::string_view fields = input.substr(0, lineEnd);
    const std::string_view wire =
        lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);
    const engine::Request request{"userup|127.0.0.1|ALICE|" + std::string(fields),
                                  {net::kLoopback, 4000}};

    fixture.reset();
    const auto before = fixture.snapshot();
    switch (data[0] % 3) {
        case 0:
        case 1: {
            fuzz::StreamPeer peer(wire, data[1]);
            if (!peer.valid()) return 0;
            if (data[0] % 3 == 0)
                engine::receiveUpload(engine, request, peer.stream());
            else
                engine::receiveSave(engine, request, peer.stream());
            failIfChanged(fixture.changesOutside(
                before, "", data[0] % 3 == 0 ? "storage/ALICE/Disk" : "storage/ALICE/Save"));
            break;
        }
        default: {
            const std::string disk = engine.diskFolder("ALICE");
            const auto items = engine::buildSendList(disk, request.field(4), request.field(5));
            for (const engine::SendItem& item : items.value_or(std::vector<engine::SendItem>{})) {
                if (!liesInside(disk, item.path)) {
                    std::fprintf(stderr, "sends %s\n", item.path.c_str());
                    std::abort();
                }
            }
            failIfChanged(fixture.changesOutside(before, "", ""));
            break;
        }
    }
    return 0;
}
