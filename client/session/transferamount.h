// How much of a transfer arrived whole: what the receiving side holds complete (for an
// upload, the files whose end the engine acknowledged). Carried in the detail text of a
// brokenOff outcome, so that windows and scripts can tell the guest.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace ravizo::client {

struct TransferAmount {
    int files = 0;            // files that arrived whole
    int totalFiles = 0;       // files the transfer was for
    qint64 bytes = 0;         // their bytes
    qint64 totalBytes = -1;   // bytes of every file, -1 when the receiver cannot know
};

// "files|totalFiles|bytes|totalBytes", and back; nullopt for any other text.
QString amountDetail(const TransferAmount& amount);
std::optional<TransferAmount> amountFromDetail(const QString& detail);

// A byte count for people: "512 B", "3.2 KB", "3.2 MB", "1.5 GB" (1024 steps).
QString byteText(qint64 bytes);
// "3.2 MB / 10 MB", or "3.2 MB" when the total is unknown.
QString bytesOfTotal(const TransferAmount& amount);

// The guest's message of a transfer that broke off: "Message"/"1013" with the amount.
QString brokenOffMessage(const TransferAmount& amount);

// The guest's message of selected files that were not on the server: "Message"/"1014" with
// their count, then the first ten names, one a line.
QString notOnServerMessage(const QStringList& names);

}  // namespace ravizo::client
