/*
 * Maps socket failures to a fixed table of error numbers and texts. socketErrorNumber turns a Qt
 * socket error into a table number, and socketErrorText looks a number up. The SocketStatus
 * constructor stores that text beside the number and the failing operation, so a status built from
 * a number always carries the table's description.
 */
#include "client/net/socketstatus.h"

#include <utility>

namespace ravizo::client {

namespace {

struct ErrorText {
    int number;
    const char* text;
};

// The numbers and texts callers and users already know from the component's Windows
// ancestry; kept whatever the platform so messages read the same everywhere.
constexpr ErrorText kErrorTable[] = {
    {kWrongProtocolOrState,
     "Wrong protocol or connection state for the requested transaction or request"},
    {kInvalidOperationAtState, "Invalid operation at current state"},
    {10013, "Permission denied."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10047, "Address family not supported by protocol family."},
    {10037, "Operation already in progress."},
    {10053, "Software caused connection abort."},
    {10061, "Connection refused."},
    {10054, "Connection reset by peer."},
    {10039, "Destination address required."},
    {10014, "Bad address."},
    {10065, "No route to host."},
    {10036, "Operation now in progress."},
    {10004, "Interrupted function call."},
    {10022, "Invalid argument."},
    {10056, "Socket is already connected."},
    {10024, "Too many open files."},
    {10040, "Message too long."},
    {10050, "Network is down."},
    {10052, "Network dropped connection on reset."},
    {10051, "Network is unreachable."},
    {10055, "No buffer space available."},
    {10042, "Bad protocol option."},
    {10057, "Socket is not connected."},
    {10038, "Socket operation on nonsocket."},
    {10045, "Operation not supported."},
    {10046, "Protocol family not supported."},
    {10067, "Too many processes."},
    {10043, "Protocol not supported."},
    {10041, "Protocol wrong type for socket."},
    {10058, "Cannot send after socket shutdown."},
    {10044, "Socket type not supported."},
    {10060, "Connection timed out."},
    {10035, "Resource temporarily unavailable."},
    {11001, "Host not found."},
    {10093, "Successful WSAStartup not yet performed."},
    {11004, "Valid name, no data record of requested type."},
    {11003, "This is a nonrecoverable error."},
    {10091, "Network subsystem is unavailable."},
    {11002, "Nonauthoritative host not found."},
    {10092, "Winsock.dll version out of range."},
};

}  // namespace

SocketStatus::SocketStatus(int number, QString source)
    : number_(number), description_(socketErrorText(number)), source_(std::move(source)) {}

QString socketErrorText(int number) {
    // A linear search returns the first row with the number. kUnknownSocketError has no row, so it
    // too reads "Unknown error.".
    for (const ErrorText& row : kErrorTable)
        if (row.number == number) return QString::fromLatin1(row.text);
    return QStringLiteral("Unknown error.");
}

int socketErrorNumber(QAbstractSocket::SocketError error) {
    // Each named case returns a number that has a row in the table. For example,
    // ConnectionRefusedError gives 10061, which reads "Connection refused.", and OperationError
    // gives kInvalidOperationAtState.
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError: return 10061;
        case QAbstractSocket::RemoteHostClosedError: return 10054;
        case QAbstractSocket::HostNotFoundError: return 11001;
        case QAbstractSocket::SocketAccessError: return 10013;
        case QAbstractSocket::SocketResourceError: return 10024;
        case QAbstractSocket::SocketTimeoutError: return 10060;
        case QAbstractSocket::DatagramTooLargeError: return 10040;
        case QAbstractSocket::NetworkError: return 10051;
        case QAbstractSocket::AddressInUseError: return 10048;
        case QAbstractSocket::SocketAddressNotAvailableError: return 10049;
        case QAbstractSocket::UnsupportedSocketOperationError: return 10045;
        case QAbstractSocket::UnfinishedSocketOperationError: return 10036;
        case QAbstractSocket::OperationError: return kInvalidOperationAtState;
        case QAbstractSocket::TemporaryError: return 10035;
        // Every Qt error not named above, UnknownSocketError included, falls to
        // kUnknownSocketError.
        default: return kUnknownSocketError;
    }
}

}  // namespace ravizo::client
