// The client's readers of the engine's replies, on any bytes: a datagram as the command
// channel takes it in (unpacked, then routed by its first field), and the "dirlist" and
// "usersize" replies the disk browser shows. Byte 0 picks how the rest is read:
//
//   0  a datagram: unpacked as the channel does, then read as a reply
//   1  the reply text itself (UTF-8)
//   2  names, one per line, that a reply is built from by the protocol's own layout
//      ("dirlist|*" then name "|1*" per folder, name "|0*" per file); the listing must
//      give back exactly those names (bar the ones too short to show), folders first.
//
// Any reply: never a crash; ".." first exactly when the folder is not the top; then
// folders, then files; no name holds "*" or "|"; no more entries than elements.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <QString>
#include <QStringList>

#include "client/ui/listing.h"
#include "common/codec.h"

namespace {

using ravizo::client::EntryKind;
using ravizo::client::ListingEntry;

[[noreturn]] void fail(const char* why) {
    std::fputs(why, stderr);
    std::abort();
}

void checkListing(const QString& reply, const QString& folder) {
    const std::vector<ListingEntry> entries = ravizo::client::parseListing(reply, folder);
    const bool top = folder.size() <= 1;
    std::size_t at = 0;
    if (!top) {
        if (entries.empty() || entries[0] != ListingEntry{QStringLiteral(".."), EntryKind::Parent})
            fail("no \"..\" below the top\n");
        at = 1;
    }
    if (entries.size() - at > static_cast<std::size_t>(reply.count(u'*')))
        fail("more entries than elements\n");
    EntryKind last = EntryKind::Folder;
    for (; at < entries.size(); ++at) {
        const ListingEntry& e = entries[at];
        if (e.kind == EntryKind::Parent) fail("a second \"..\"\n");
        if (e.kind == EntryKind::Folder && last == EntryKind::File) fail("folder after a file\n");
        if (e.text.contains(u'*') || e.text.contains(u'|')) fail("separator in a name\n");
        last = e.kind;
    }
}

void checkReply(const QString& reply) {
    checkListing(reply, QStringLiteral("\\"));
    checkListing(reply, QStringLiteral("\\Games\\"));
    if (auto usage = ravizo::client::parseUsage(reply))
        (void)ravizo::client::usageLine(QStringLiteral("Free:"), QStringLiteral(" of "), *usage);
}

// Names alternate between folder and file; what the listing must show for them.
void checkBuiltListing(const QString& lines) {
    QString reply = QStringLiteral("dirlist|*");
    std::vector<ListingEntry> folders, files;
    const QStringList names = lines.split(u'\n');
    for (qsizetype i = 0; i < names.size(); ++i) {
        QString name = names[i];
        name.remove(u'*');
        name.remove(u'|');
        const bool folder = i % 2 == 0;
        reply += name + (folder ? QStringLiteral("|1*") : QStringLiteral("|0*"));
        // A folder element needs 3 characters, a file element 4 ("x|0" is not shown).
        if (folder && !name.isEmpty()) folders.push_back({name, EntryKind::Folder});
        if (!folder && name.size() >= 2) files.push_back({name, EntryKind::File});
    }
    std::vector<ListingEntry> expected = folders;
    expected.insert(expected.end(), files.begin(), files.end());
    if (ravizo::client::parseListing(reply, QStringLiteral("\\")) != expected)
        fail("built listing read back differently\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            if (auto text = ravizo::unpackText(rest)) checkReply(QString::fromStdString(*text));
            break;
        case 1:
            checkReply(QString::fromUtf8(rest.data(), static_cast<qsizetype>(rest.size())));
            break;
        default:
            checkBuiltListing(QString::fromUtf8(rest.data(), static_cast<qsizetype>(rest.size())));
            break;
    }
    return 0;
}
