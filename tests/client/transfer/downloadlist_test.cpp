// The download's list frame as the client reads it, apart from any connection.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "client/session/downloadlist.h"
#include "common/codec.h"
#include "qt_gtest.h"

namespace ravizo::testing {
namespace {

using client::downloadTargets;

const QString kTarget = QStringLiteral("\\home\\guest\\Downloads\\");

TEST(DownloadList, EachNameGoesWhereTheSelectionAllows) {
    const std::string frame = packText("Photos\\a.jpg*Photos\\..\\..\\x*notes.txt*Other\\b*"
                                       "Photos\\\xE7\x9B\xB8\xE5\x86\x8C.zip");
    const std::optional<client::DownloadTargets> paths =
        downloadTargets(frame, kTarget, {QStringLiteral("Photos"), QStringLiteral("notes.txt"),
                                         QStringLiteral("Gone")});
    ASSERT_TRUE(paths);
    ASSERT_EQ(paths->size(), 5);
    EXPECT_EQ((*paths)[0], kTarget + QStringLiteral("Photos\\a.jpg"));
    EXPECT_EQ((*paths)[1], QString());
    EXPECT_EQ((*paths)[2], kTarget + QStringLiteral("notes.txt"));
    EXPECT_EQ((*paths)[3], QString());
    EXPECT_EQ((*paths)[4], kTarget + QStringLiteral("Photos\\相册.zip"));
    EXPECT_EQ(client::notListed(*paths, {QStringLiteral("Photos"), QStringLiteral("Gone")}),
              QStringList{QStringLiteral("Gone")});
}

// What a child process ends with after reading `frame` while it may hold at most `limit`
// more bytes of data than it had: 0 read, 1 refused, anything else killed by the limit.
int readWithin(const std::string& frame, const QStringList& selected, rlim_t limit) {
    const pid_t pid = fork();
    if (pid == 0) {
        rlimit data{};
        getrlimit(RLIMIT_DATA, &data);
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            long size = 0, resident = 0, shared = 0, text = 0, lib = 0;
            if (std::fscanf(statm, "%ld %ld %ld %ld %ld %ld", &size, &resident, &shared, &text,
                            &lib, &pages) != 6)
                _exit(3);
            std::fclose(statm);
        }
        data.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(getpagesize()) + limit;
        if (setrlimit(RLIMIT_DATA, &data) != 0) _exit(4);
        try {
            _exit(downloadTargets(frame, kTarget, selected) ? 0 : 1);
        } catch (...) {
            _exit(5);
        }
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A rogue engine's list frame of a few kilobytes that unpacks to millions of names must
// not make the client hold hundreds of megabytes; an honest list of as many bytes is read.
TEST(DownloadList, ASmallFrameOfMillionsOfNamesIsRefusedWithinBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own mappings count against the data limit";
#else
    constexpr rlim_t kLimit = 96u * 1024u * 1024u;
    const std::string stars = packBytes(std::string(kMaxUnpackedLength - 1, '*') + '\0');
    ASSERT_LT(stars.size(), 32u * 1024u);
    EXPECT_EQ(readWithin(stars, {QStringLiteral("a")}, kLimit), 1);
    std::string names;
    while (names.size() < kMaxUnpackedLength - 3) names += "a*";
    const std::string many = packBytes(names + "a" + '\0');
    EXPECT_EQ(readWithin(many, {QStringLiteral("a")}, kLimit), 1);

    std::string honest;
    for (int i = 0; honest.size() < 4u * 1024u * 1024u; ++i)
        honest += (i ? "*" : "") + std::string("Games\\Alpha\\Save\\slot") + std::to_string(i);
    EXPECT_EQ(readWithin(packText(honest), {QStringLiteral("Games")}, kLimit), 0);
#endif
}

}  // namespace
}  // namespace ravizo::testing
