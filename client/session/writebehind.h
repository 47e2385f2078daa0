// Writes the files of a download on a thread of its own, so that the next frame travels
// while the last one is written. Each file goes to a temporary file beside its target and
// is renamed over it only when committed (common/file_io.h), so a download that ends early
// leaves no half-written file.
//
// Jobs run in the order given, in batches: the thread is woken once kWakeBytes of data or
// kWakeJobs jobs wait (or by drain() and abort()), as a wake-up per frame would cost more
// than the write it moves. Writes to one file that wait together go into one block of up
// to kBlockBytes, written in one call; blocks are used again rather than given back, so a
// download does not fault in fresh memory for every frame. The first job that fails (a folder, a create, a write or a
// rename) drops its temporary file and every later job, and is reported by failure(). At
// most kMaxQueuedBytes of data wait at once; write() blocks while more would, so a slow
// disk slows the download instead of filling memory.
//
// One owner thread calls every function; failure() is safe from any thread.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/file_io.h"

namespace ravizo::client {

class WriteBehind {
public:
    static constexpr qsizetype kMaxQueuedBytes = 4 * 1024 * 1024;
    static constexpr qsizetype kWakeBytes = 1024 * 1024;
    static constexpr std::size_t kWakeJobs = 64;
    static constexpr std::size_t kBlockBytes = 1024 * 1024;

    WriteBehind();
    // Drops what is not committed yet and waits for the thread.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Starts the next file at `nativePath` after creating `folder` (client form, "" for none)
    // with its missing parents; an empty path takes the file's writes and keeps nothing.
    void open(const QString& folder, const QString& nativePath);
    // Appends a copy of `bytes` to the current file.
    void write(QByteArrayView bytes);
    // Renames the current file into place.
    void commit();
    // Returns once every job given so far has run.
    void drain();
    // Drops the jobs not yet run and the current uncommitted file; returns once done.
    void abort();

    // The native path of the first file that could not be written, if any.
    std::optional<QString> failure() const;

private:
    enum class Kind { open, write, commit };
    struct Job {
        Kind kind;
        QString folder;
        QString path;
        std::string bytes;
    };

    // Waits while the queue is full; false when nothing more is taken.
    bool waitForRoom(std::unique_lock<std::mutex>& lock);
    void push(Job job);
    void wakeIfDue(std::unique_lock<std::mutex>& lock);
    void run();
    void perform(Job& job);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_.
    std::deque<Job> jobs_;
    qsizetype queuedBytes_ = 0;
    bool busy_ = false;    // a job is running
    bool closed_ = false;  // abort() ran: nothing more is taken
    bool stopping_ = false;
    std::optional<QString> failure_;
    std::vector<std::string> spareBlocks_;  // emptied blocks, their memory kept
    // The writer thread's own.
    ravizo::TempFileWriter file_;
    QString path_;
    std::thread thread_;
};

}  // namespace ravizo::client
