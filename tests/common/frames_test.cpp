/*
 * Checks framing, where each frame is a little-endian 32-bit length followed by its payload, and
 * the frame with payload "ok" ends a transfer. ChunkReader splits the bytes from a read function
 * into data frames of at most 51200 bytes, and no data frame may carry just "ok". FrameReader
 * takes frames off a loopback TcpStream pair made in SetUp. It enforces a length limit and
 * time-outs, can be given bytes read earlier, and can read a frame in two steps, first the length
 * and then the rest. receiveAck reads fixed six-byte acknowledgements.
 */
#include "common/frames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "common/codec.h"

namespace ravizo::frames {
namespace {

// Letters step by 7 modulo 26, so bytes that are shifted or dropped are noticed. When tail is
// shorter than size, it replaces the end of the text.
std::string pattern(std::size_t size, std::string_view tail = "") {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
    if (!tail.empty() && size >= tail.size()) s.replace(size - tail.size(), tail.size(), tail);
    return s;
}

// A source that hands out at most `step` bytes per read, then fails if `failAfter` is set.
ChunkReader::ReadFn source(std::string_view bytes, std::size_t step,
                           std::optional<std::size_t> failAfter = std::nullopt) {
    // The offset is captured by value and the lambda is mutable, so each call continues where the
    // last one stopped. bytes is a view, so the caller's string must outlive the function. The
    // failure check runs before copying: with a step of 65536 and failAfter 120000, two reads
    // succeed and the third returns -1.
    return [bytes, step, failAfter, offset = std::size_t{0}](
               char* buffer, std::size_t size) mutable -> long long {
        if (failAfter && offset >= *failAfter) return -1;
        // At the end, substr gives an empty view and copy returns 0, which marks the end of the
        // source.
        const std::size_t n = bytes.substr(offset).copy(buffer, std::min(size, step));
        offset += n;
        return static_cast<long long>(n);
    };
}

// Payload sizes of every frame, checking each frame's length prefix on the way.
std::vector<std::size_t> drain(ChunkReader& chunks, std::string& joined) {
    std::vector<std::size_t> sizes;
    for (std::string_view frame; !(frame = chunks.nextFrame()).empty();) {
        EXPECT_GE(frame.size(), 5u);
        // The prefix must equal the payload size.
        EXPECT_EQ(readLe32(frame.data()), frame.size() - 4);
        sizes.push_back(frame.size() - 4);
        joined += frame.substr(4);
        // A data frame carrying only the end payload would end the transfer early.
        EXPECT_NE(frame.substr(4), kEndPayload);
        chunks.prefetch();
    }
    return sizes;
}

TEST(Frames, WireBytes) {
    EXPECT_EQ(makeFrame("abc"), std::string("\x03\x00\x00\x00\x61\x62\x63", 7));
    // 51200 is 0xC800, so the little-endian prefix is 00 C8 00 00.
    EXPECT_EQ(makeFrame(std::string(51200, 'x')).substr(0, 4), std::string("\x00\xC8\x00\x00", 4));
    EXPECT_EQ(kEndFrame, makeFrame("ok"));
    EXPECT_EQ(kEndFrame, std::string_view("\x02\x00\x00\x00\x6F\x6B", 6));
}

TEST(Frames, ChunksNeverEndWithALoneOkAndStayWithinTheLimit) {
    // Each case gives the input size and the expected payload sizes. For 2 bytes, "ok" alone would
    // read as the end, so it is split 1 + 1. For 51202 bytes, 51200 + 2 would leave a lone "ok",
    // so the first frame gives up one byte: 51199 + 3.
    struct Case {
        std::size_t size;
        std::vector<std::size_t> frames;
    } cases[] = {
        {0, {}},
        {1, {1}},
        {2, {1, 1}},
        {3, {3}},
        {51199, {51199}},
        {51200, {51200}},
        {51201, {51200, 1}},
        {51202, {51199, 3}},
        {51203, {51200, 3}},
        {102400, {51200, 51200}},
        {102402, {51200, 51199, 3}},
        {153601, {51200, 51200, 51200, 1}},
    };
    for (const Case& c : cases) {
        // Every input of two or more bytes ends in "ok", so the last piece is always at risk of
        // matching the end payload. The one-byte input is shorter than the tail and stays "a".
        const std::string bytes = pattern(c.size, "ok");
        // The same frames whether the source delivers everything at once or in dribbles.
        for (std::size_t step : {std::size_t{1} << 20, std::size_t{997}}) {
            ChunkReader chunks(source(bytes, step));
            std::string joined;
            EXPECT_EQ(drain(chunks, joined), c.frames) << c.size << " step " << step;
            EXPECT_EQ(joined, bytes) << c.size;
            EXPECT_FALSE(chunks.failed());
        }
    }
}

TEST(Frames, AFailedReadEndsTheChunksAndSaysSo) {
    const std::string bytes = pattern(200000);
    // The reads deliver 65536 bytes twice, 131072 in all, and then fail.
    ChunkReader chunks(source(bytes, 65536, 120000));
    std::string joined;
    drain(chunks, joined);
    EXPECT_TRUE(chunks.failed());
    // Frames completed before the failure are still handed out, and they form an exact prefix of
    // the source.
    EXPECT_LT(joined.size(), bytes.size());
    EXPECT_EQ(joined, bytes.substr(0, joined.size()));

    // A default-constructed reader yields no frames and reports no failure.
    ChunkReader empty;
    EXPECT_TRUE(empty.nextFrame().empty());
    EXPECT_FALSE(empty.failed());
}

class FrameReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system choose a free port. The client end is used for writing and the
        // accepted end for reading.
        auto listener = net::TcpListener::listen(0, net::kLoopback);
        ASSERT_TRUE(listener);
        auto address = listener->localAddress();
        ASSERT_TRUE(address);
        auto client = net::TcpStream::connect(*address, 2000);
        auto server = listener->accept(2000);
        ASSERT_TRUE(client && server);
        writer_ = std::move(*client);
        reader_ = std::move(*server);
    }
    net::TcpStream writer_, reader_;
};

TEST_F(FrameReaderTest, SplitsBackToBackFramesAndJoinsCutOnes) {
    const std::string big = pattern(kMaxDataPayload);
    // All three frames go in one send, so one receive can hold more than one frame.
    const std::string wire = makeFrame("first") + makeFrame(big) + std::string(kEndFrame);
    FrameReader frames(reader_);
    // All of it at once: the reader keeps what lies beyond each frame for the next one.
    ASSERT_TRUE(send(writer_, wire));
    // big is exactly kMaxDataPayload bytes long, so a frame at the limit is accepted.
    ASSERT_EQ(frames.read(kMaxDataPayload), FrameReader::Status::frame);
    EXPECT_EQ(frames.payload(), "first");
    ASSERT_EQ(frames.read(kMaxDataPayload), FrameReader::Status::frame);
    EXPECT_EQ(frames.payload(), big);
    ASSERT_EQ(frames.read(kMaxDataPayload), FrameReader::Status::frame);
    EXPECT_EQ(frames.payload(), kEndPayload);
    // A frame cut inside its length prefix and its payload.
    const std::string frame = makeFrame("payload");
    // The first two bytes are half of the length prefix. The next five finish the prefix and add
    // three payload bytes. The sleeps make the reader wait across each cut.
    ASSERT_TRUE(send(writer_, frame.substr(0, 2)));
    std::thread rest([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        send(writer_, frame.substr(2, 5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        send(writer_, frame.substr(7));
    });
    EXPECT_EQ(frames.read(kMaxDataPayload, 2000), FrameReader::Status::frame);
    EXPECT_EQ(frames.payload(), "payload");
    rest.join();
}

// A receiver may answer a frame once its length is in: the payload still arrives whole, and
// the next frame, sent before this one's rest was read, is not taken early.
TEST_F(FrameReaderTest, ALengthReadFirstLeavesTheRestAndTheNextFrameInPlace) {
    const std::string big = pattern(kMaxDataPayload);
    const std::string frame = makeFrame(big);
    FrameReader frames(reader_);
    // These 1000 bytes are the 4-byte prefix and the first 996 payload bytes.
    ASSERT_TRUE(send(writer_, std::string_view(frame).substr(0, 1000)));
    ASSERT_EQ(frames.readLength(kMaxDataPayload, 2000), FrameReader::Status::frame);
    EXPECT_EQ(frames.length(), big.size());
    EXPECT_TRUE(frames.payload().empty());
    ASSERT_TRUE(send(writer_, frame.substr(1000) + makeFrame("next")));
    ASSERT_EQ(frames.readRest(), FrameReader::Status::frame);
    EXPECT_EQ(frames.payload(), big);
    // "next" arrived in the same send as the rest of big, and readRest must not have consumed it.
    ASSERT_EQ(frames.read(kMaxDataPayload, 2000), FrameReader::Status::frame);
    EXPECT_EQ(frames.payload(), "next");

    // The time-out given for the length covers the rest too.
    ASSERT_TRUE(send(writer_, makeFrame("whole").substr(0, 6)));
    ASSERT_EQ(frames.readLength(kMaxDataPayload, 200), FrameReader::Status::frame);
    EXPECT_EQ(frames.readRest(), FrameReader::Status::broken);
}

// Bytes taken off the connection before the reader had it come first: a whole frame, and
// the start of one whose rest is still on the connection.
TEST_F(FrameReaderTest, PreloadedBytesComeFirstAndJoinWhatFollows) {
    const std::string big = pattern(kMaxDataPayload);
    const std::string wire = makeFrame("early") + makeFrame(big) + std::string(kEndFrame);
    // makeFrame("early") is 4 + 5 = 9 bytes, so the preload holds that whole frame plus the prefix
    // and 996 payload bytes of big.
    const std::size_t cut = 9 + 1000;
    FrameReader frames(reader_);
    frames.preload(std::string_view(wire).substr(0, cut));
    ASSERT_TRUE(send(writer_, std::string_view(wire).substr(cut)));
    ASSERT_EQ(frames.read(kMaxDataPayload), FrameReader::Status::frame);
    EXPECT_EQ(frames.payload(), "early");
    ASSERT_EQ(frames.read(kMaxDataPayload), FrameReader::Status::frame);
    EXPECT_EQ(frames.payload(), big);
    ASSERT_EQ(frames.read(kMaxDataPayload), FrameReader::Status::frame);
    EXPECT_EQ(frames.payload(), kEndPayload);
}

TEST_F(FrameReaderTest, RefusesOverlongFramesBeforeReadingThem) {
    FrameReader frames(reader_);
    std::string header;
    // The limit plus one is refused from the header alone, and no payload is ever sent for it.
    appendLe32(header, kMaxDataPayload + 1);
    ASSERT_TRUE(send(writer_, header));
    EXPECT_EQ(frames.read(kMaxDataPayload), FrameReader::Status::tooLong);

    // A second reader on the same connection checks the separate list limit.
    FrameReader lists(reader_);
    header.clear();
    appendLe32(header, 0xFFFFFFF0u);
    ASSERT_TRUE(send(writer_, header));
    EXPECT_EQ(lists.read(kMaxListPayload), FrameReader::Status::tooLong);
}

TEST_F(FrameReaderTest, TimeOutAndCloseBreakAFrame) {
    FrameReader frames(reader_);
    // Only 6 of the 9 bytes arrive before the 200 ms time-out.
    ASSERT_TRUE(send(writer_, makeFrame("whole").substr(0, 6)));
    EXPECT_EQ(frames.read(kMaxDataPayload, 200), FrameReader::Status::broken);

    FrameReader again(reader_);
    // Only two of the four prefix bytes arrive, and then the connection closes.
    ASSERT_TRUE(send(writer_, std::string("\x10\x00", 2)));
    writer_.close();
    EXPECT_EQ(again.read(kMaxDataPayload, 2000), FrameReader::Status::broken);
}

TEST_F(FrameReaderTest, AcknowledgementsAreSixBytesHoweverTheyArrive) {
    // Together the two sends are "nextitnextit", two six-byte acknowledgements, with the first one
    // split across the sends.
    ASSERT_TRUE(send(writer_, "nex"));
    std::thread rest([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        send(writer_, "titnextit");
    });
    EXPECT_TRUE(receiveAck(reader_, 2000));
    EXPECT_TRUE(receiveAck(reader_, 2000));
    rest.join();
    // Nothing is left on the connection, so the call times out after 100 ms.
    EXPECT_FALSE(receiveAck(reader_, 100));
}

}  // namespace
}  // namespace ravizo::frames
