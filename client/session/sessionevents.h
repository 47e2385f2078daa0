// What the session shows the guest, as one interface: the windows implement it with
// message boxes, the wait tip and the progress window; a program without windows may print
// instead. The session and the conversations never show anything themselves. UI thread.
#pragma once

#include <QString>

namespace ravizo::client {

// What a pending transfer is, and which conversation an engine connection runs.
enum class TransferKind { none, fileUpload, fileDownload, saveBackup, saveRestore };

// How a pending transfer ended.
enum class TransferOutcome {
    completed,
    failed,        // the engine sent nonsense or refused, or a local file could not be read
    cancelled,     // the guest cancelled a file transfer
    noConnection,  // the engine never connected for the request
    writeFailed,   // a received file could not be written here
    brokenOff,     // the connection broke or a wait ran out once the conversation had begun;
                   // the detail is how much arrived whole (transferamount.h)
    notOnServer,   // a download ended whole, but selected files were not on the server and
                   // nothing was written for them; the detail names them, "*" after each
};

class SessionEvents {
public:
    virtual ~SessionEvents() = default;

    // One message for the guest, titled with the client's message title.
    virtual void notify(const QString& text) = 0;
    // The wait tip: opened or retitled with `text`, closed with "".
    virtual void waitTip(const QString& text) { (void)text; }
    // The progress of a file transfer: opened for `files` files, moved to file `file`
    // (1-based) at the average speed so far, closed.
    virtual void progressOpened(bool download, int files) { (void)download, (void)files; }
    virtual void progressMoved(int file, double megabytesPerSecond) {
        (void)file, (void)megabytesPerSecond;
    }
    virtual void progressClosed() {}
};

}  // namespace ravizo::client
