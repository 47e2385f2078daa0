// Transfer frames: the byte format of the TCP conversations that move files and save
// archives between the engine and a client.
//
//   frame  4-byte little-endian length N, then N payload bytes
//          data frame  1 to 51,200 bytes of a file, raw
//          end frame   the payload "ok"; it ends one file
//          list frame  packed text (codec.h) holding a file list
//   raw    bytes without length: "nextit" (acknowledgement), "nofile", a save id
//
// The conversations are lock-step: a sender sends one message and waits for the answer, so
// no two messages are ever in flight in one direction. Because a data frame holding exactly
// "ok" would read as the end frame, senders cut files with ChunkReader, which never
// produces one. Every frame is handed to the socket in one write (a frame split over two
// writes stalls on the peer's delayed acknowledgement).
//
// Stateless functions are safe from any thread; a reader object belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/net.h"
#include "common/ports.h"

namespace ravizo::frames {

using ravizo::kTransferPort;
// Every send and every wait on a transfer connection.
inline constexpr int kTimeoutMs = 5000;
inline constexpr std::size_t kMaxDataPayload = 51200;
// A list frame holds a packed text, whose declared length has the same cap.
inline constexpr std::size_t kMaxListPayload = 16u * 1024u * 1024u;

inline constexpr std::string_view kAck = "nextit";
inline constexpr std::string_view kNoFile = "nofile";
inline constexpr std::string_view kEndPayload = "ok";
inline constexpr std::string_view kEndFrame{"\x02\x00\x00\x00ok", 6};

// The length prefix followed by `payload`.
std::string makeFrame(std::string_view payload);

// Sends one frame (or raw message) in one write; false when the connection fails or the
// peer has not taken all of it within `timeoutMs`.
bool send(const net::TcpStream& stream, std::string_view bytes, int timeoutMs = kTimeoutMs);

// Waits for one acknowledgement: exactly as many bytes as "nextit", whatever they hold, so a
// segment split on the way cannot put the two sides out of step. False when they have not
// all come within `timeoutMs`, or on close.
bool receiveAck(const net::TcpStream& stream, int timeoutMs = kTimeoutMs);

// Collects whole frames from a connection. It reads at most what one largest data frame
// needs per receive and keeps any bytes beyond a frame for the next one.
class FrameReader {
public:
    enum class Status {
        frame,    // payload() holds the frame
        broken,   // nothing within the time-out, connection closed, or an error
        tooLong,  // the declared length is above the cap; nothing more was read
    };

    explicit FrameReader(const net::TcpStream& stream) : stream_(stream) {}
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // Waits for the next whole frame whose length is at most `maxPayload`; the whole frame
    // must arrive within `timeoutMs`. Memory for the payload grows only as its bytes arrive,
    // and only once its length has passed the cap.
    Status read(std::size_t maxPayload, int timeoutMs = kTimeoutMs);
    // read() in two halves, for a receiver that answers a frame as soon as its length is in
    // (the peer's next frame then travels while this one's payload arrives): readLength()
    // gives `frame` once the length is in and within the cap, readRest() once the payload
    // is; both within the one time-out given to readLength().
    Status readLength(std::size_t maxPayload, int timeoutMs = kTimeoutMs);
    Status readRest();
    // The payload length readLength() found.
    std::size_t length() const { return length_; }
    // The payload of the last frame read; valid until the next read(). After any status but
    // `frame` the reader is out of step with the peer and only good for closing.
    std::string_view payload() const;
    // Bytes of the connection that were received before the reader took it over; they come
    // first. Only before the first read().
    void preload(std::string_view bytes);

private:
    // Until `count` bytes from begin_ are in, reading no further than `cap` bytes from begin_.
    bool fill(std::size_t count, std::size_t cap, const net::Deadline& deadline);

    const net::TcpStream& stream_;
    std::string buffer_;
    std::size_t begin_ = 0;      // first byte not yet handed out
    std::size_t end_ = 0;        // one past the last byte received
    std::size_t frameSize_ = 0;  // header and payload of the frame handed out last
    std::size_t length_ = 0;     // payload length of the frame being read
    net::Deadline deadline_{0};  // of the frame being read
};

// Cuts a byte source into data frames ready to send, reading ahead so that the next frame
// can be prepared while the peer's acknowledgement travels. No payload is ever exactly
// "ok": a source whose last chunk would be 2 bytes long gets a shorter chunk before it (a
// 2-byte source goes as two 1-byte frames, 51,202 bytes as 51,199 + 3).
class ChunkReader {
public:
    // Fills up to `size` bytes: the count, 0 at the end of the source, negative on failure.
    using ReadFn = std::function<long long(char* buffer, std::size_t size)>;

    // A source with no bytes at all.
    ChunkReader() = default;
    explicit ChunkReader(ReadFn read) : read_(std::move(read)) {}
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    // Reads far enough ahead that the next nextFrame() need not wait for the source.
    void prefetch();
    // The next data frame (length and payload), or empty when the source is exhausted or
    // failed. Valid until the next call of either function.
    std::string_view nextFrame();
    // A read failed: the frames handed out are not the whole source.
    bool failed() const { return failed_; }

private:
    ReadFn read_;
    std::string buffer_;
    std::size_t begin_ = 4;  // room for the length in front of the next payload
    std::size_t end_ = 4;
    bool atEnd_ = false;
    bool failed_ = false;
};

}  // namespace ravizo::frames
