/*
 * Adapts QByteArray and QString to the byte-string codec of common/codec.h, viewing buffers as
 * string_view on the way in and copying std::string results back.
 */
#include "client/util/bytes.h"

#include <limits>
#include <string_view>

#include "common/codec.h"

namespace ravizo::client {

namespace {

std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

QByteArray toByteArray(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

QByteArray toUtf8Bytes(const QString& text) {
    QByteArray bytes = text.toUtf8();
    // The trailing zero is the byte fromUtf8Bytes drops on the receiving side.
    bytes.append('\0');
    return bytes;
}

QString fromUtf8Bytes(const QByteArray& bytes) {
    // A size of 1 is the lone zero byte that an empty text becomes.
    if (bytes.size() <= 1) return {};
    return QString::fromUtf8(bytes.constData(), bytes.size() - 1);
}

bool packBytes(QByteArray& bytes) {
    // The check comes before packing because the header holds the length in 32 bits; on failure
    // the buffer is left untouched.
    if (static_cast<quint64>(bytes.size()) > std::numeric_limits<std::uint32_t>::max())
        return false;
    bytes = toByteArray(ravizo::packBytes(view(bytes)));
    return true;
}

bool unpackBytes(QByteArray& bytes) {
    auto unpacked = ravizo::unpackBytes(view(bytes), ravizo::kMaxUnpackedLength);
    if (!unpacked) {
        bytes.clear();
        return false;
    }
    bytes = toByteArray(*unpacked);
    return true;
}

}  // namespace ravizo::client
