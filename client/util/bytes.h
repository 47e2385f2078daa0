// The client's side of the packed-bytes codec shared with the engine (common/codec.h):
// texts travel as UTF-8 followed by one zero byte, packed behind the 8-byte header.
// Byte buffers are QByteArray; every call is stateless and safe on any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace ravizo::client {

// UTF-8 of `text` plus one zero byte; an empty text gives the single byte 0.
QByteArray toUtf8Bytes(const QString& text);

// All bytes but the last (the sender's zero byte) decoded as UTF-8; malformed sequences
// become U+FFFD. Empty or one-byte input gives "".
QString fromUtf8Bytes(const QByteArray& bytes);

// Replaces `bytes` by their packed form. False only for input above 4 GiB, which the
// header cannot describe; `bytes` is then unchanged.
bool packBytes(QByteArray& bytes);

// Replaces packed `bytes` by what they inflate to. False when the header is short, the
// declared length is above 16 MiB or above what the stream can inflate to, or the stream
// is damaged; `bytes` is then emptied, so a caller that ignores the result sees no text.
bool unpackBytes(QByteArray& bytes);

}  // namespace ravizo::client
