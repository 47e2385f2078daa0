// The disk browser's reading of "dirlist" and "usersize" replies and its images per file
// type.
#include "client/ui/listing.h"

#include <gtest/gtest.h>


// Gives gtest a readable form for QString values in failure output: the text converted to UTF-8 by
// toStdString and put in double quotes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace ravizo::client {

// Found by argument-dependent lookup, so it lives beside ListingEntry.
void PrintTo(const ListingEntry& e, std::ostream* os) {
    *os << '{' << e.text.toStdString() << ',' << static_cast<int>(e.kind) << '}';
}

namespace {

using Kind = EntryKind;

// Entries come in three groups: the parent, then folders, then files, each group in reply order.
// Take "top has no parent" at path "\": a and d are folders (kind 1), c.txt is a file, and b is
// hidden as a one-character file. In the kind case, "01" and "1x" both count as folders, c with
// kind 2 is not listed, and "d|" is a one-character file, so it is hidden. Any path other than "\"
// starts the list with "..".
TEST(ParseListing, ParentThenFoldersThenFilesInReplyOrder) {
    struct Case {
        const char* name;
        QString reply;
        QString path;
        std::vector<ListingEntry> expected;
    } cases[] = {
        {"top has no parent", QStringLiteral("dirlist|*b|0*a|1*c.txt|0*d|1*"), QStringLiteral("\\"),
         {{"a", Kind::Folder}, {"d", Kind::Folder}, {"c.txt", Kind::File}}},
        {"one level down starts with ..", QStringLiteral("dirlist|*photos|1*"),
         QStringLiteral("\\a\\"), {{"..", Kind::Parent}, {"photos", Kind::Folder}}},
        {"empty folder below the top", QStringLiteral("dirlist|*"), QStringLiteral("\\a\\"),
         {{"..", Kind::Parent}}},
        {"one-character folder shown, one-character file hidden",
         QStringLiteral("dirlist|*f|1*x|0*xy|0*"), QStringLiteral("\\"),
         {{"f", Kind::Folder}, {"xy", Kind::File}}},
        {"file without a dot stays a file entry", QStringLiteral("dirlist|*README|0*"),
         QStringLiteral("\\"), {{"README", Kind::File}}},
        {"names keep their spaces and non-ASCII", QStringLiteral("dirlist|*My Stuff|1*照片 1.jpg|0*"),
         QStringLiteral("\\"), {{"My Stuff", Kind::Folder}, {"照片 1.jpg", Kind::File}}},
        {"kind read as a number, none as 0", QStringLiteral("dirlist|*a|01*b|1x*c|2*d|*ddd|*"),
         QStringLiteral("\\"), {{"a", Kind::Folder}, {"b", Kind::Folder}, {"ddd", Kind::File}}},
        {"no listing at all", QStringLiteral("dirlist"), QStringLiteral("\\"), {}},
    };
    // The case name is attached to each failure, so a mismatch shows which reply failed.
    for (const Case& c : cases)
        EXPECT_EQ(parseListing(c.reply, c.path), c.expected) << c.name;
}

// Free space is total minus used: 512 - 200.5 = 311.5. usageLine prints both numbers with two
// decimals and " MB", joined by the two texts it is given. With 10 total and 12.5 used, the same
// sum gives -2.50.
TEST(ParseUsage, BothFieldsMustBeNumbers) {
    const auto usage = parseUsage(QStringLiteral("usersize|512|200.5"));
    ASSERT_TRUE(usage.has_value());
    EXPECT_FLOAT_EQ(usage->freeSpace(), 311.5f);
    EXPECT_EQ(usageLine(QStringLiteral("Free:"), QStringLiteral(" of "), *usage),
              QStringLiteral("Free: 311.50 MB of 512.00 MB"));
    // Over quota the free space is negative and shown so.
    EXPECT_EQ(usageLine(QStringLiteral("F"), QStringLiteral("/"), Usage{10, 12.5f}),
              QStringLiteral("F -2.50 MB/10.00 MB"));

    // The bad replies are: an empty used field, a non-numeric total, no fields at all, and a
    // number with a unit after it.
    for (const char* bad : {"usersize|512|", "usersize|x|1", "usersize", "usersize|1|2MB"})
        EXPECT_FALSE(parseUsage(QString::fromUtf8(bad)).has_value()) << bad;
}

// A name with no dot gets the folder image. Otherwise the extension after the last dot is compared
// without regard to case, so "a.txt", "B.TXT" and "c.d.Txt" share one image. Each new extension
// appends an image, at the next index. After clear only the two fixed images remain, and numbering
// starts again at kFirstFileImage.
TEST(ImageListTest, OneImagePerUpperCaseExtensionAndNoDotMeansFolder) {
    ImageList images;
    ASSERT_EQ(images.size(), 2);  // parent, folder
    EXPECT_EQ(images.imageForFile(QStringLiteral("README")), kFolderImage);
    const int text = images.imageForFile(QStringLiteral("a.txt"));
    EXPECT_EQ(text, kFirstFileImage);
    EXPECT_EQ(images.imageForFile(QStringLiteral("B.TXT")), text);
    EXPECT_EQ(images.imageForFile(QStringLiteral("c.d.Txt")), text);
    EXPECT_EQ(images.size(), 3);
    const int zip = images.imageForFile(QStringLiteral("backup.zip"));
    EXPECT_EQ(zip, 3);
    EXPECT_EQ(images.size(), 4);
    EXPECT_FALSE(images.icon(zip).isNull());
    // A trailing dot is an empty extension, which still gets its own image.
    EXPECT_EQ(images.imageForFile(QStringLiteral("odd.")), 4);

    images.clear();
    EXPECT_EQ(images.size(), 2);
    EXPECT_EQ(images.imageForFile(QStringLiteral("x.zip")), kFirstFileImage);
}

}  // namespace
}  // namespace ravizo::client
