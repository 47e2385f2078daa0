// The outcome of a socket operation: a number from the client's socket error table, its
// description and the operation that failed. Number 0 is success. A small value, copied
// freely; the table functions are stateless and callable from any thread.
#pragma once

#include <QAbstractSocket>
#include <QString>

namespace ravizo::client {

// Numbers raised by the socket component itself rather than by the system.
inline constexpr int kWrongProtocolOrState = 40006;
inline constexpr int kInvalidOperationAtState = 40020;
// A system failure that has no number of its own in the table.
inline constexpr int kUnknownSocketError = 10000;

class SocketStatus {
public:
    SocketStatus() = default;  // success
    // A failure of `source` with `number`; the description comes from the table.
    SocketStatus(int number, QString source);

    bool ok() const { return number_ == 0; }
    int number() const { return number_; }
    const QString& description() const { return description_; }
    const QString& source() const { return source_; }

private:
    int number_ = 0;
    QString description_;
    QString source_;
};

// The description of an error number; "Unknown error." for a number not in the table.
QString socketErrorText(int number);

// The table number for what Qt reports about a failed socket call.
int socketErrorNumber(QAbstractSocket::SocketError error);

}  // namespace ravizo::client
