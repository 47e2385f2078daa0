// How ravizo-cli ends: one exit status per kind of failure, so that scripts can tell them
// apart, and the one line on standard error that goes with it. Stateless; any thread.
#pragma once

#include <QString>

namespace ravizo::cli {

enum class Status : int {
    ok = 0,
    failed = 1,           // anything not below: a local file that cannot be read or written,
                          // a folder or deletion the server did not carry out
    usage = 2,            // wrong options or arguments
    loginRefused = 3,     // wrong user name or password ("userloginno", "userpassno")
    noAnswer = 4,         // the engine did not answer a request in time
    quotaExceeded = 5,    // the upload is larger than the free space; nothing was sent
    badLocalName = 6,     // a local name the protocol cannot carry; nothing was sent
    noConnection = 7,     // the engine never connected back for the transfer
    transferCut = 8,      // the transfer ended early; nothing half-written is left locally
    portBusy = 9,         // TCP 11437 is taken (another client runs on this computer)
    registerRefused = 10,  // the name is taken or not allowed
    notFound = 11,        // the remote file, folder or save archive does not exist
    notStored = 12,       // the upload ended, but the server does not list every file sent
};

// A failure: its status and the line for standard error (without the program's name).
struct Outcome {
    Status status = Status::ok;
    QString message;

    bool ok() const { return status == Status::ok; }
    static Outcome success() { return {}; }
};

inline Outcome fail(Status status, QString message) { return {status, std::move(message)}; }

}  // namespace ravizo::cli
