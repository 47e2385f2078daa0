/*
 * Turns the engine's replies into what the disk browser shows: parseListing() splits a "dirlist"
 * reply into entries, parseUsage() reads the quota and used space of a "usersize" reply and
 * usageLine() formats them, while ImageList keeps the list's icons with an index cache per
 * extension.
 */
#include "client/ui/listing.h"

#include <QStringList>

#include "client/ui/icons.h"
#include "client/util/fields.h"
#include "common/server_settings.h"

namespace ravizo::client {

namespace {

// The numeric value a field starts with, 0 when none; "1abc" counts as 1.
double valueOf(const QString& text) {
    return server_settings::leadingNumber(text.toStdString());
}

// Two decimals: 12.5 becomes "12.50 MB".
QString megabytes(float value) { return QString::number(double(value), 'f', 2) + QStringLiteral(" MB"); }

}  // namespace

std::vector<ListingEntry> parseListing(const QString& reply, const QString& currentPath) {
    std::vector<ListingEntry> entries;
    // The top "\" has size 1 and gets no ".."; any deeper path gets it first.
    if (currentPath.size() > 1) entries.push_back({QStringLiteral(".."), EntryKind::Parent});
    // Two passes over the text, without a list of its elements: a reply of millions of
    // empty elements costs nothing but its own text.
    const auto eachElement = [&reply](auto visit) {
        // The first '*' ends the "dirlist|" prefix; each element runs to the next '*' or to the
        // end. "dirlist|*a|1*b.txt|0*" visits "a|1", "b.txt|0" and then an empty element after the
        // last '*', which the size checks drop.
        for (qsizetype start = reply.indexOf(QLatin1Char('*')); start >= 0;) {  // after "dirlist|"
            const qsizetype end = reply.indexOf(QLatin1Char('*'), start + 1);
            visit(reply.mid(start + 1, (end < 0 ? reply.size() : end) - start - 1));
            start = end;
        }
    };
    eachElement([&entries](const QString& element) {
        // "a|1" is 3 long with field 2 equal to 1, so a folder; "b|0" is only 3 long, so it is not
        // taken as a file.
        if (element.size() >= 3 && valueOf(getField(element, 2)) == 1)
            entries.push_back({getField(element, 1), EntryKind::Folder});
    });
    eachElement([&entries](const QString& element) {
        if (element.size() >= 4 && valueOf(getField(element, 2)) == 0)
            entries.push_back({getField(element, 1), EntryKind::File});
    });
    return entries;
}

std::optional<Usage> parseUsage(const QString& reply) {
    bool quotaOk = false;
    bool usedOk = false;
    const Usage usage{getField(reply, 2).trimmed().toFloat(&quotaOk),
                      getField(reply, 3).trimmed().toFloat(&usedOk)};
    // Both fields must parse as numbers after trimming, or the reply is rejected as a whole.
    if (!quotaOk || !usedOk) return std::nullopt;
    return usage;
}

QString usageLine(const QString& freeLabel, const QString& totalLabel, const Usage& usage) {
    return freeLabel + QLatin1Char(' ') + megabytes(usage.freeSpace()) + totalLabel +
           megabytes(usage.quota);
}

ImageList::ImageList() { clear(); }

// Only the last dot counts: "a.tar.gz" gets the "GZ" image, and "a.txt" and "B.TXT" share one
// image.
int ImageList::imageForFile(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return kFolderImage;
    const QString extension = name.mid(dot + 1).toUpper();
    const auto cached = iconCache_.constFind(extension);
    if (cached != iconCache_.constEnd()) return *cached;
    icons_.append(fileIcon(QStringLiteral("*.") + extension));
    // The new icon was appended, so its index is the last one; the first extension seen gets
    // kFirstFileImage, 2.
    const int index = size() - 1;
    iconCache_.insert(extension, index);
    return index;
}

void ImageList::clear() {
    // The two fixed images go back to indices 0 and 1 to match kParentImage and kFolderImage;
    // every cached index then points past the list, so the cache is emptied with it.
    icons_ = {parentFolderIcon(), folderIcon()};
    iconCache_.clear();
}

}  // namespace ravizo::client
