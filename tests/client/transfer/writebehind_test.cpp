// The download's writer thread: files in order, renamed into place only when committed, the
// first failure named and everything after it dropped, nothing uncommitted left behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "client/session/writebehind.h"

namespace ravizo::client {
namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

TEST(WriteBehind, WritesFilesInOrderAndRenamesThemWhenCommitted) {
    QTemporaryDir dir;
    const QString root = dir.path();
    {
        WriteBehind writer;
        writer.open(QDir::toNativeSeparators(root + "/a/b").replace('/', '\\'), root + "/a/b/one");
        // More than the queue holds, so write() has to wait for the thread too; writes that
        // wait together share a block, in their order.
        QByteArray whole;
        for (int i = 0; i < 120; ++i) {
            const QByteArray chunk(51200 - i, static_cast<char>('a' + i % 26));
            writer.write(chunk);
            whole += chunk;
        }
        writer.commit();
        writer.open({}, root + "/a/b/two");
        writer.write("2");
        writer.commit();
        writer.open({}, {});  // a name that goes nowhere takes its bytes and keeps nothing
        writer.write("dropped");
        writer.commit();
        writer.open({}, root + "/a/b/three");
        writer.write("uncommitted");
        writer.drain();
        EXPECT_FALSE(writer.failure());
        EXPECT_TRUE(contents(root + "/a/b/one") == whole);
        EXPECT_EQ(contents(root + "/a/b/two"), "2");
    }
    EXPECT_EQ(entries(root + "/a/b"), (QStringList{"one", "two"}))
        << "the uncommitted file went with the writer";
}

TEST(WriteBehind, FirstFailureIsNamedAndEndsEverything) {
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir().mkpath(root + "/taken/inside");  // a folder where a file should land
    WriteBehind writer;
    writer.open({}, root + "/first");
    writer.write("ok");
    writer.commit();
    writer.open({}, root + "/taken");
    writer.write("cannot be renamed over a folder");
    writer.commit();
    writer.open({}, root + "/later");
    writer.write("never");
    writer.commit();
    writer.drain();
    ASSERT_TRUE(writer.failure());
    EXPECT_EQ(*writer.failure(), root + "/taken");
    EXPECT_EQ(contents(root + "/first"), "ok");
    EXPECT_EQ(entries(root), (QStringList{"first", "taken"}));
    EXPECT_EQ(entries(root + "/taken"), QStringList{"inside"});
}

TEST(WriteBehind, AbortDropsWhatIsNotCommitted) {
    QTemporaryDir dir;
    WriteBehind writer;
    writer.open({}, dir.path() + "/part");
    writer.write(QByteArray(300000, 'p'));
    writer.abort();
    writer.commit();  // taken no more
    writer.drain();
    EXPECT_FALSE(writer.failure());
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

}  // namespace
}  // namespace ravizo::client
