// Each handler connects back to the client's transfer port and runs its whole conversation
// on the worker's thread, so the worker keeps its slot until the connection is closed.
//
// Disk work overlaps the peer's round trip without changing the wire: an upload's receiver
// acknowledges a data frame as soon as its length is in and writes it while the next one
// travels; a sender reads its next chunk while it waits for the acknowledgement.
//
// What a sender takes as "stored" is always true: a frame that cannot be stored gets no
// answer, and a failure found after an early answer ends the conversation before the answer
// the client takes as the end of a stored upload (the last end frame's, or for a save
// archive the answer to its last data frame).
#include "engine/transfer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "common/codec.h"
#include "common/frames.h"
#include "common/paths.h"
#include "common/security_log.h"
#include "common/server_settings.h"
#include "common/storage.h"
#include "engine/entry_budget.h"
#include "engine/protocol.h"
#include "engine/quota.h"
#include "engine/source_limits.h"
#include "engine/transfer_files.h"
#include "engine/transfer_pace.h"

namespace ravizo::engine {

namespace {

using frames::FrameReader;

constexpr auto kPauseAfterDownsave = std::chrono::milliseconds(1000);
constexpr auto kPauseAfterUserdown = std::chrono::milliseconds(500);
// A client runs one transfer at a time; a few more cover a PC whose last one is still
// ending. Beyond that one address would only be taking slots from everyone else.
constexpr int kTransfersPerSource = 4;
// An upload's file list: at most this much text (and kMaxListElements names).
constexpr std::uint32_t kMaxUploadListText = 2u * 1024u * 1024u;
constexpr std::size_t kFrameHeader = 4;

SourceLimit& transfersBySource() {
    static SourceLimit instance(kTransfersPerSource);
    return instance;
}

// The client's transfer connection, with a place among its address's transfers held for as
// long as the conversation lasts: not through the pause before the close, or a PC's quick
// transfers one after the other would find its places taken by ones already over.
struct Connection {
    std::optional<SourceLimit::Ticket> place;
    net::TcpStream stream;

    void conversationOver() { place.reset(); }
};

// Field 2 as a dotted IPv4 address: digits and dots only, so no host name ever reaches a
// resolver (a slow one would hold the worker for seconds before any limit applies).
std::optional<std::uint32_t> dottedAddress(std::string_view text) {
    if (text.empty() || text.size() > 15) return std::nullopt;
    for (char c : text)
        if (c != '.' && (c < '0' || c > '9')) return std::nullopt;
    return net::parseIpv4(text);
}

// The client's transfer listener, provided field 2 is the dotted address the request came
// from. Anything else is refused with a line for the operator: our client always puts its
// own address there.
std::optional<net::Address> clientListener(const Request& request) {
    const std::optional<std::uint32_t> named = dottedAddress(request.field(2));
    if (!named || *named != request.source.ip) {
        LogSecurityEvent(SecurityEvent::kWrongAddress, request.source.ipText(),
                         std::string(request.field(1)) + " from " + request.source.ipText() +
                             " names \"" + std::string(request.field(2).substr(0, 64)) +
                             "\" as its address; not connected");
        return std::nullopt;
    }
    return net::Address{request.source.ip, frames::kTransferPort};
}

// Connects like every other wait: a listener that never answers costs 5 s, not the
// system's minutes.
std::optional<Connection> connectTo(const net::Address& listener) {
    std::optional<SourceLimit::Ticket> place = transfersBySource().take(listener.ip);
    if (!place) return std::nullopt;
    auto stream = net::TcpStream::connect(listener, frames::kTimeoutMs);
    if (!stream) return std::nullopt;
    return Connection{std::move(place), std::move(*stream)};
}

std::optional<Connection> connectBack(const Request& request) {
    auto listener = clientListener(request);
    if (!listener) return std::nullopt;
    return connectTo(*listener);
}

std::string diskFolder(const Engine& engine, std::string_view user) {
    return engine.userFolder(user) + "Disk\\";
}

std::string saveFolder(const Engine& engine, std::string_view user) {
    return engine.userFolder(user) + "Save\\";
}

enum class FileEnd {
    whole,        // the end frame arrived
    broken,       // the conversation broke off
    overLimit,    // a frame would pass the quota; it got no answer
    writeFailed,  // a frame could not be written
    tooSlow,      // the sender moved less than the pace's floor
};

// Receives one file's data frames up to its end frame into `file`, acknowledging each but
// the end frame. With `answerEarly`, a data frame that cannot be the end frame is
// acknowledged as soon as its length is in, so the client's next frame travels while this
// one's payload arrives: on a real link that keeps the wire busy instead of idle for a round
// trip per frame. Only for a conversation whose end the engine answers after reading it
// whole (file uploads); a save archive's end frame gets no answer, so there each frame is
// written before its answer, or the client would report a backup as done with its last
// frame not stored. Anything but `whole` ends the conversation, without another answer.
FileEnd receiveFile(const net::TcpStream& stream, FrameReader& reader, IncomingFile& file,
                    bool answerEarly, TransferPace& pace) {
    for (;;) {
        if (reader.readLength(frames::kMaxDataPayload) != FrameReader::Status::frame ||
            reader.length() == 0)  // no conforming peer sends an empty one
            return FileEnd::broken;
        const bool mayEnd = reader.length() == frames::kEndPayload.size();
        if (!mayEnd && !file.reserve(reader.length())) return FileEnd::overLimit;
        const bool early = answerEarly && !mayEnd;
        if (early && !frames::send(stream, frames::kAck)) return FileEnd::broken;
        if (reader.readRest() != FrameReader::Status::frame) return FileEnd::broken;
        const std::string_view payload = reader.payload();
        if (!pace.moved(kFrameHeader + payload.size() + frames::kAck.size()))
            return FileEnd::tooSlow;
        if (payload == frames::kEndPayload) return FileEnd::whole;
        if (mayEnd && !file.reserve(payload.size())) return FileEnd::overLimit;
        if (!file.write(payload)) return FileEnd::writeFailed;
        if (!early && !frames::send(stream, frames::kAck)) return FileEnd::broken;
    }
}

// An upload or backup that was not kept, for the operator; the client learns it from the
// conversation's end (not at all for a refused name, taken in and written nowhere).
void reportNotStored(const Request& request, std::string_view name, std::string_view why) {
    LogEngineEvent(EngineEvent::kNotStored, request.source.ipText(),
                     std::string(request.field(1)) + " for " + std::string(request.field(3)) +
                         " from " + request.source.ipText() + ": \"" +
                         std::string(name.substr(0, 300)) + "\": " + std::string(why));
}

std::string_view whyNotStored(FileEnd end) {
    if (end == FileEnd::tooSlow) return "the sender was too slow";
    return end == FileEnd::overLimit ? "over the quota" : "write failed";
}

// Sends one file's data frames, each after the previous one's acknowledgement. False when
// the conversation broke off or the file could not be read to its end; no end frame may
// follow then, or a cut file would look complete.
bool sendFileData(const net::TcpStream& stream, frames::ChunkReader& chunks, TransferPace& pace) {
    for (std::string_view frame; !(frame = chunks.nextFrame()).empty();) {
        const std::size_t size = frame.size();
        if (!frames::send(stream, frame)) return false;
        chunks.prefetch();
        if (!frames::receiveAck(stream) || !pace.moved(size + frames::kAck.size())) return false;
    }
    return !chunks.failed();
}

// A save archive's data frames: here each one waits for an acknowledgement first, the id
// having opened the exchange. False as for sendFileData.
bool sendSaveData(const net::TcpStream& stream, frames::ChunkReader& chunks, TransferPace& pace) {
    chunks.prefetch();
    for (std::size_t sent = 0;;) {
        if (!frames::receiveAck(stream) || !pace.moved(sent + frames::kAck.size())) return false;
        const std::string_view frame = chunks.nextFrame();
        if (frame.empty()) return !chunks.failed();
        sent = frame.size();
        if (!frames::send(stream, frame)) return false;
        chunks.prefetch();
    }
}

// Where an upload's entry lands: field 4 joined with the entry, in the user's Disk folder.
// Refused names stay unopened, so their frames are taken in and written nowhere. Says why
// when the name is fine but nothing can be stored there (too many entries, a folder or the
// staging file that cannot be made), and the conversation then ends before any of the
// file's data is answered; null otherwise.
const char* openUploadTarget(const Engine& engine, const Request& request, std::string_view name,
                             QuotaAccount& quota, EntryBudget& entries, IncomingFile& file) {
    if (name.empty() || name.back() == '\\' || name.back() == '/') return nullptr;
    const std::string relative = std::string(request.field(4)) + std::string(name);
    if (tooDeep(relative, true)) {
        reportNotStored(request, relative, "too many folder levels; taken in and dropped");
        return nullptr;
    }
    auto target = pathInside(diskFolder(engine, request.field(3)), relative);
    if (!target) {
        reportRefusedPath(request, relative);
        return nullptr;
    }
    const std::optional<std::string> normalized = normalizedInside(relative);
    if (!normalized) {
        reportNotStored(request, relative, "not a storable name; taken in and dropped");
        return nullptr;
    }
    if (!entries.take(*normalized)) return "too many entries";
    if (!createFolders(target->substr(0, target->find_last_of("\\/"))))
        return "its folder cannot be made";
    if (isFolder(*target)) return "a folder stands at its name";
    if (!file.open(engine, *target, quota)) return "the staging file cannot be made";
    return nullptr;
}

// `disk` is the user's Disk folder the items were found in.
void sendDownload(std::string_view disk, const std::vector<SendItem>& items,
                  const net::TcpStream& stream) {
    TransferPace pace;
    std::string list;
    for (const SendItem& item : items) {
        if (&item != &items.front()) list += '*';
        list += item.name;
    }
    if (!frames::send(stream, frames::makeFrame(packText(list))) || !frames::receiveAck(stream))
        return;
    // The next file is opened and its first chunk read while the last acknowledgement of
    // the current one travels.
    auto prepare = [&](std::size_t i) {
        auto file = std::make_unique<OutgoingFile>();
        file->open(disk, items[i].path);
        file->chunks().prefetch();
        return file;
    };
    std::unique_ptr<OutgoingFile> next = items.empty() ? nullptr : prepare(0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::unique_ptr<OutgoingFile> file = std::move(next);
        if (!sendFileData(stream, file->chunks(), pace)) return;
        file.reset();
        if (!frames::send(stream, frames::kEndFrame)) return;
        if (i + 1 < items.size()) next = prepare(i + 1);
        if (!frames::receiveAck(stream)) return;
        if (!pace.moved(frames::kEndFrame.size() + frames::kAck.size())) return;
    }
}

}  // namespace

void receiveUpload(const Engine& engine, const Request& request, const net::TcpStream& stream) {
    TransferPace pace;
    FrameReader reader(stream);
    if (reader.read(8 + packedBufferSize(kMaxUploadListText)) != FrameReader::Status::frame) return;
    // A list beyond the limits is refused whole: the conversation ends unacknowledged.
    const std::optional<std::string> list = unpackText(reader.payload(), kMaxUploadListText);
    if (!list || tooManyElements(*list) || !frames::send(stream, frames::kAck)) return;
    QuotaAccount quota = quotaLedgers().open(engine, request.field(3));
    EntryBudget entries(engine, request.field(3));
    const std::vector<std::string_view> names = splitList(*list);
    for (std::size_t i = 0; i < names.size(); ++i) {
        IncomingFile file;
        if (const char* why = openUploadTarget(engine, request, names[i], quota, entries, file)) {
            reportNotStored(request, names[i], why);
            return;
        }
        const FileEnd end = receiveFile(stream, reader, file, true, pace);
        if (end != FileEnd::whole) {
            if (end != FileEnd::broken) reportNotStored(request, names[i], whyNotStored(end));
            return;
        }
        // The answer to the last end frame is the client's "stored", so that file is stored
        // before it. Any other is stored while the next file's first frame travels; if that
        // fails, the conversation ends before the last answer can come.
        const bool last = i + 1 == names.size();
        const bool acknowledged = !last && frames::send(stream, frames::kAck);
        if (file.opened() && !file.commit()) {
            reportNotStored(request, names[i], "it could not be put in place: " + file.failure());
            return;
        }
        if (last) {
            frames::send(stream, frames::kAck);
        } else if (!acknowledged) {
            return;
        }
    }
}

std::string userupCommand(const Engine& engine, const Request& request) {
    if (auto connection = connectBack(request)) receiveUpload(engine, request, connection->stream);
    return {};
}

std::string userdownCommand(const Engine& engine, const Request& request) {
    auto listener = clientListener(request);
    if (!listener) return {};
    const std::string disk = diskFolder(engine, request.field(3));
    const std::optional<std::vector<SendItem>> items =
        tooManyElements(request.field(5))
            ? std::nullopt
            : buildSendList(disk, request.field(4), request.field(5),
                            [&](std::string_view element) { reportRefusedPath(request, element); });
    auto connection = connectTo(*listener);
    if (!connection) return {};
    // Too many: the connection closes at once, so the client fails fast instead of waiting.
    if (!items) return {};
    sendDownload(disk, *items, connection->stream);
    connection->conversationOver();
    std::this_thread::sleep_for(kPauseAfterUserdown);
    return {};
}

// The user's Save folder, made again when it went missing from a user folder that is
// there. False when it cannot be had.
bool saveFolderReady(const Engine& engine, std::string_view user) {
    const std::string folder = saveFolder(engine, user);
    if (isFolder(folder)) return true;
    return isFolder(engine.userFolder(user)) && createFolders(folder);
}

// Every check comes before the first answer: for an empty archive that answer is already
// the client's "backed up".
void receiveSave(const Engine& engine, const Request& request, const net::TcpStream& stream) {
    const std::string_view name = request.field(4);
    const std::string_view user = request.field(3);
    if (!isPlainName(name)) {
        reportRefusedPath(request, name);
        return;
    }
    if (!saveFolderReady(engine, user)) {
        reportNotStored(request, name, "the Save folder cannot be made");
        return;
    }
    const auto target = pathInside(saveFolder(engine, user), name);
    if (!target) {
        reportRefusedPath(request, name);
        return;
    }
    QuotaAccount quota = quotaLedgers().open(engine, user);
    IncomingFile archive;
    if (isFolder(*target) || !archive.open(engine, *target, quota)) {
        reportNotStored(request, name, "the archive cannot be made");
        return;
    }
    if (!frames::send(stream, frames::kAck)) return;
    FrameReader reader(stream);
    TransferPace pace;
    const FileEnd end = receiveFile(stream, reader, archive, false, pace);
    if (end != FileEnd::whole && end != FileEnd::broken)
        reportNotStored(request, name, whyNotStored(end));
    if (end != FileEnd::whole) return;
    // A strict client counts the backup made when the connection closes, so this is found
    // only after its "backed up" (a restore of the same archive at this very moment, the
    // folder taken away meanwhile): the operator hears of it. A keyed one waits for this
    // answer, which comes only once the archive is in place.
    if (!archive.commit())
        reportNotStored(request, name, "it could not be put in place: " + archive.failure());
    else if (request.keyed)
        frames::send(stream, frames::kAck);
}

std::string upsaveCommand(const Engine& engine, const Request& request) {
    if (auto connection = connectBack(request)) receiveSave(engine, request, connection->stream);
    return {};
}

std::string downsaveCommand(const Engine& engine, const Request& request) {
    auto connection = connectBack(request);
    if (!connection) return {};
    const net::TcpStream* stream = &connection->stream;
    const std::string id = std::to_string(
        server_settings::roundHalfEven(server_settings::leadingNumber(request.field(4))));
    // An archive that exists but cannot be read counts as missing: sent as an empty archive
    // it would look like a good one.
    auto archive = std::make_unique<OutgoingFile>();
    const std::string saves = saveFolder(engine, request.field(3));
    if (!archive->open(saves, saves + id + ".zip")) {
        frames::send(*stream, frames::kNoFile);
        return {};
    }
    TransferPace pace;
    if (!frames::send(*stream, id) || !sendSaveData(*stream, archive->chunks(), pace)) return {};
    archive.reset();
    if (!frames::send(*stream, frames::kEndFrame)) return {};
    connection->conversationOver();
    std::this_thread::sleep_for(kPauseAfterDownsave);
    return {};
}

}  // namespace ravizo::engine
