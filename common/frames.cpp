/*
 * Builds and parses length-prefixed frames: a 4-byte little-endian payload length, then the
 * payload. FrameReader pulls frames off a TCP stream into one growing buffer in two steps,
 * readLength() then readRest(), which share the deadline readLength() starts; read() runs both.
 * ChunkReader cuts a byte source into data frames of at most kMaxDataPayload bytes, writing each
 * length into the buffer just ahead of the payload so the frame needs no copy.
 */
#include "common/frames.h"

#include <algorithm>
#include <cstring>

#include "common/codec.h"

namespace ravizo::frames {

namespace {

constexpr std::size_t kHeader = 4;
constexpr std::size_t kLargestDataFrame = kHeader + kMaxDataPayload;
// Enough buffered to know that the chunk after the next one is not the last 2 bytes.
constexpr std::size_t kLookahead = kMaxDataPayload + 3;
// After compaction at most kLookahead - 1 bytes sit behind kHeader spare bytes, leaving
// kMaxDataPayload + 1 bytes of room for the next read.
constexpr std::size_t kChunkBuffer = kHeader + 2 * kMaxDataPayload + 3;

void putLe32(char* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// `available` bytes remain; more follow only when it is at least kLookahead.
std::size_t chunkSize(std::size_t available) {
    // prefetch() stops short of kLookahead only at the end of the source, so these counts are
    // exact and no frame carries exactly 2 bytes: kMaxDataPayload + 2 left gives frames of
    // kMaxDataPayload - 1 and 3, and 2 left gives 1 and 1.
    if (available == kMaxDataPayload + 2) return kMaxDataPayload - 1;
    if (available == 2) return 1;
    return std::min(available, kMaxDataPayload);
}

}  // namespace

std::string makeFrame(std::string_view payload) {
    std::string out;
    out.reserve(kHeader + payload.size());
    appendLe32(out, static_cast<std::uint32_t>(payload.size()));
    out += payload;
    return out;
}

bool send(const net::TcpStream& stream, std::string_view bytes, int timeoutMs) {
    return stream.sendAll(bytes, timeoutMs);
}

bool receiveAck(const net::TcpStream& stream, int timeoutMs) {
    const net::Deadline deadline(timeoutMs);
    char buffer[kAck.size()];
    // Collects exactly kAck.size() bytes however the stream splits them, all within one deadline.
    for (std::size_t got = 0; got < sizeof buffer;) {
        const int left = deadline.remainingMs();
        if (left == 0) return false;
        auto n = stream.receiveSome(buffer + got, sizeof buffer - got, left);
        if (!n) return false;
        got += *n;
    }
    return true;
}

std::string_view FrameReader::payload() const {
    // frameSize_ stays 0 until readRest() completes a frame, so nothing shows after readLength()
    // alone or after tooLong.
    if (frameSize_ < kHeader) return {};
    return {buffer_.data() + begin_ + kHeader, frameSize_ - kHeader};
}

void FrameReader::preload(std::string_view bytes) {
    buffer_.assign(bytes);
    begin_ = 0;
    end_ = bytes.size();
    frameSize_ = 0;
}

FrameReader::Status FrameReader::read(std::size_t maxPayload, int timeoutMs) {
    const Status status = readLength(maxPayload, timeoutMs);
    return status == Status::frame ? readRest() : status;
}

FrameReader::Status FrameReader::readLength(std::size_t maxPayload, int timeoutMs) {
    // Steps past the frame returned last; an empty buffer rewinds to offset 0.
    begin_ += frameSize_;
    frameSize_ = 0;
    if (begin_ == end_) begin_ = end_ = 0;
    deadline_ = net::Deadline(timeoutMs);
    // Needs only the 4 length bytes but lets a receive take up to a largest data frame, so
    // following frames may already be buffered.
    if (!fill(kHeader, kLargestDataFrame, deadline_)) return Status::broken;
    length_ = readLe32(buffer_.data() + begin_);
    // Nothing is consumed here, so the rejected header still sits at begin_.
    if (length_ > maxPayload) return Status::tooLong;
    return Status::frame;
}

FrameReader::Status FrameReader::readRest() {
    // Not beyond this frame: the buffer is then empty between frames and never moved.
    if (!fill(kHeader + length_, kHeader + length_, deadline_)) return Status::broken;
    frameSize_ = kHeader + length_;
    return Status::frame;
}

bool FrameReader::fill(std::size_t count, std::size_t cap, const net::Deadline& deadline) {
    if (end_ - begin_ >= count) return true;
    if (buffer_.size() - begin_ < count) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    const std::size_t target = begin_ + count;
    while (end_ < target) {
        // Doubling as bytes come in: a declared length alone reserves nothing.
        if (buffer_.size() == end_)
            buffer_.resize(std::min(target, std::max(kLargestDataFrame, buffer_.size() * 2)));
        const int left = deadline.remainingMs();
        if (left == 0) return false;
        const std::size_t room = std::min(buffer_.size() - end_, begin_ + cap - end_);
        auto n = stream_.receiveSome(buffer_.data() + end_, room, left);
        if (!n) return false;
        end_ += *n;
    }
    return true;
}

void ChunkReader::prefetch() {
    if (!read_ || atEnd_) return;
    if (buffer_.empty()) buffer_.resize(kChunkBuffer);
    while (end_ - begin_ < kLookahead && !atEnd_) {
        // The unsent bytes move to offset kHeader, keeping room in front for the next frame's
        // length.
        if (buffer_.size() - end_ < kMaxDataPayload) {
            std::memmove(buffer_.data() + kHeader, buffer_.data() + begin_, end_ - begin_);
            end_ = kHeader + (end_ - begin_);
            begin_ = kHeader;
        }
        const long long n = read_(buffer_.data() + end_, buffer_.size() - end_);
        if (n > 0) {
            end_ += static_cast<std::size_t>(n);
        } else {
            atEnd_ = true;
            // A negative count from read_ also marks failure, after which nextFrame() returns
            // nothing.
            failed_ = n < 0;
        }
    }
}

std::string_view ChunkReader::nextFrame() {
    prefetch();
    if (failed_ || begin_ == end_) return {};
    const std::size_t size = chunkSize(end_ - begin_);
    // The length goes into the bytes just before the payload, which were already sent.
    char* frame = buffer_.data() + begin_ - kHeader;
    putLe32(frame, static_cast<std::uint32_t>(size));
    begin_ += size;
    // The view points into the buffer and the next call may overwrite it, so the frame must be
    // sent before calling again.
    return {frame, kHeader + size};
}

}  // namespace ravizo::frames
