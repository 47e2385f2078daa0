/*
 * Plays the client's half of each transfer conversation against a running engine, and builds the
 * settings, addresses and folders that tests start the engine with. Each play function moves in
 * lock-step with the engine: a frame goes out only after the previous acknowledgement, or each
 * received frame is acknowledged before the next is read. Outgoing bytes are cut into frames by a
 * ChunkReader fed from memory, and incoming files go through receiveFile. On the first failed
 * send, acknowledgement or read, each function returns with what it had so far.
 */
#include "support/transfer_client.h"

#include <algorithm>
#include <filesystem>
#include <random>

#include "common/codec.h"
#include "common/fields.h"
#include "common/file_io.h"
#include "common/frames.h"

namespace ravizo::testing {

namespace {

// Hands out `bytes` from the front, as a ChunkReader's source.
frames::ChunkReader::ReadFn readerOf(std::string_view bytes) {
    // The view is captured by value and shrinks with each call, so a call after the last byte
    // returns 0; the bytes it points at must outlive the reader.
    return [bytes](char* buffer, std::size_t size) mutable {
        const std::size_t n = bytes.copy(buffer, size);
        bytes.remove_prefix(n);
        return static_cast<long long>(n);
    };
}

// Takes one file's frames up to its end frame, acknowledging each data frame, and the end
// frame too when `ackEnd`. False when the conversation broke off.
bool receiveFile(const net::TcpStream& stream, frames::FrameReader& reader, ReceivedFile& file,
                 bool keepBytes, bool ackEnd, TempFileWriter* writer = nullptr) {
    for (;;) {
        // Any status other than a complete frame within the data payload limit ends the file as
        // broken.
        if (reader.read(frames::kMaxDataPayload) != frames::FrameReader::Status::frame)
            return false;
        const std::string_view payload = reader.payload();
        if (payload == frames::kEndPayload) {
            // The temporary file is committed before the end frame is acknowledged, so once the
            // engine sees that acknowledgement the file is in place.
            if (writer && !writer->commit(false)) return false;
            return !ackEnd || frames::send(stream, frames::kAck);
        }
        file.frameSizes.push_back(payload.size());
        file.size += payload.size();
        if (keepBytes) file.bytes += payload;
        if (writer && !writer->write(payload)) return false;
        if (!frames::send(stream, frames::kAck)) return false;
    }
}

}  // namespace

std::string settingsWithUser(const std::string& user, const std::string& ip,
                             const std::string& diskSize) {
    return "[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=" + diskSize + "\r\nAUTOCLEAR=0\r\n[" + user +
           "]\r\nPASSWORD=secret\r\n[USERLOGINIP]\r\n" + user + "=" + ip + "\r\n";
}

std::string pcUser(int i) { return "PC" + std::to_string(i); }

std::uint32_t pcAddress(int i) { return 0x7F040001 + static_cast<std::uint32_t>(i); }

std::string settingsWithPcs(int count) {
    std::string ini = "[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=0\r\n";
    for (int i = 0; i < count; ++i) ini += "[" + pcUser(i) + "]\r\nPASSWORD=x\r\n";
    ini += "[USERLOGINIP]\r\n";
    for (int i = 0; i < count; ++i)
        ini += pcUser(i) + "=" + net::Address{pcAddress(i), 0}.ipText() + "\r\n";
    return ini;
}

std::string makeUserFolders(const EngineProcess& engine, const std::string& user) {
    const std::string folder = engine.storageRoot() + user;
    std::filesystem::create_directories(folder + "/Disk");
    std::filesystem::create_directories(folder + "/Save");
    return folder;
}

TransferListener::TransferListener(std::uint32_t ip)
    : ip_(ip), listener_(net::TcpListener::listen(frames::kTransferPort, ip)) {}

std::optional<net::TcpStream> TransferListener::accept(int timeoutMs) const {
    // A listener that failed to bind leaves listener_ empty, so this returns nullopt at once.
    if (!listener_) return std::nullopt;
    return listener_->accept(timeoutMs);
}

std::optional<net::TcpStream> startTransfer(const TransferListener& listener,
                                            const std::string& command, int timeoutMs) {
    // The listener is already open, so the engine's connection can't arrive before there is one to
    // accept it.
    sendCommand(command, listener.ip());
    return listener.accept(timeoutMs);
}

bool playUpload(const net::TcpStream& stream, const std::vector<UploadItem>& files) {
    std::string list;
    // Names are joined by "*" with none before the first: "a" and "b" give "a*b".
    for (const UploadItem& f : files) list += (&f == &files.front() ? "" : "*") + f.name;
    if (!frames::send(stream, frames::makeFrame(packText(list))) || !frames::receiveAck(stream))
        return false;
    for (const UploadItem& f : files) {
        frames::ChunkReader chunks(readerOf(f.bytes));
        // An empty view from nextFrame ends the file's data frames.
        for (std::string_view frame; !(frame = chunks.nextFrame()).empty();) {
            if (!frames::send(stream, frame)) return false;
            // prefetch runs between sending a frame and waiting for its acknowledgement.
            chunks.prefetch();
            if (!frames::receiveAck(stream)) return false;
        }
        if (!frames::send(stream, frames::kEndFrame) || !frames::receiveAck(stream)) return false;
    }
    return true;
}

DownloadResult playDownload(const net::TcpStream& stream, bool keepBytes,
                            const std::string& writeBelow) {
    DownloadResult result;
    frames::FrameReader reader(stream);
    if (reader.read(frames::kMaxListPayload) != frames::FrameReader::Status::frame) return result;
    const std::optional<std::string> list = unpackText(reader.payload());
    if (!list) return result;
    result.listReceived = true;
    result.listText = *list;
    if (!frames::send(stream, frames::kAck)) return result;
    for (std::string_view name : splitList(result.listText)) {
        ReceivedFile file{std::string(name)};
        TempFileWriter writer;
        if (!writeBelow.empty()) {
            std::string relative(name);
            // The list separates folders with backslashes: "Disk\a.txt" becomes
            // writeBelow/Disk/a.txt.
            std::replace(relative.begin(), relative.end(), '\\', '/');
            const std::filesystem::path path = std::filesystem::path(writeBelow) / relative;
            std::error_code ec;
            std::filesystem::create_directories(path.parent_path(), ec);
            if (!writer.open(path.string())) return result;
        }
        // ackEnd is true here, so every end frame is acknowledged, unlike in downsave.
        if (!receiveFile(stream, reader, file, keepBytes, true,
                         writeBelow.empty() ? nullptr : &writer))
            return result;
        // Only a file whose end frame arrived is added; an early return leaves complete false with
        // the files so far.
        result.files.push_back(std::move(file));
    }
    result.complete = true;
    return result;
}

bool playUpsave(const net::TcpStream& stream, std::string_view archive) {
    frames::ChunkReader chunks(readerOf(archive));
    for (;;) {
        // The engine speaks first: each acknowledgement, the first included, is answered with one
        // frame, and after the end frame no acknowledgement is awaited.
        if (!frames::receiveAck(stream)) return false;
        const std::string_view frame = chunks.nextFrame();
        if (frame.empty()) return frames::send(stream, frames::kEndFrame);
        if (!frames::send(stream, frame)) return false;
        chunks.prefetch();
    }
}

SaveDownloadResult playDownsave(const net::TcpStream& stream) {
    SaveDownloadResult result;
    // The first message is raw, not a frame: up to 64 bytes holding either "nofile" or the id
    // text.
    auto first = stream.receiveSome(64, frames::kTimeoutMs);
    if (!first) return result;
    result.first = *first;
    if (result.first == frames::kNoFile || !frames::send(stream, frames::kAck)) return result;
    frames::FrameReader reader(stream);
    // The archive's end frame is not acknowledged.
    result.complete = receiveFile(stream, reader, result.archive, true, false);
    return result;
}

std::string randomBytes(std::size_t size, unsigned seed, std::string_view tail) {
    std::mt19937 rng(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    // The tail overwrites the last bytes: size 10 with tail "END" puts it at 7 to 9, and a tail
    // longer than size is left out.
    if (size >= tail.size()) bytes.replace(size - tail.size(), tail.size(), tail);
    return bytes;
}

bool closedByPeer(const net::TcpStream& stream, int timeoutMs) {
    if (!stream.waitReadable(timeoutMs)) return false;
    // Readable yet yielding nothing counts as closed; a byte of data makes the answer false.
    return !stream.receiveSome(1, 0).has_value();
}

std::string readUntilClosed(const net::TcpStream& stream, int timeoutMs) {
    std::string out;
    while (auto part = stream.receiveSome(65536, timeoutMs)) out += *part;
    return out;
}

}  // namespace ravizo::testing
