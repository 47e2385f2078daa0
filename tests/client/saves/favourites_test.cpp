// The favourites list and the request texts of the favourites and habits verbs. The verbs
// themselves run against the real engine in handover_test.cpp.
#include "client/saves/favourites.h"

#include <gtest/gtest.h>

#include "qt_gtest.h"

namespace ravizo::client {
namespace {

// Both helpers match whole elements with case-sensitive comparison: "1" does not match "12", and
// "ABC" does not match "abc". listWithout drops every copy of the item and returns the list
// unchanged when the item is absent.
TEST(Favourites, ListHelpersCompareWholeElementsExactly) {
    const QStringList list = {"12", "305", "12", "", "abc"};
    EXPECT_TRUE(listHasItem(list, "305"));
    EXPECT_TRUE(listHasItem(list, ""));
    EXPECT_FALSE(listHasItem(list, "1"));
    EXPECT_FALSE(listHasItem(list, "ABC"));
    EXPECT_EQ(listWithout(list, "12"), (QStringList{"305", "", "abc"}));
    EXPECT_EQ(listWithout(list, "7"), list);
}

// Each id is written followed by "|". Adding an id already present leaves the text unchanged.
// Removing drops every copy, and removing the last id leaves an empty text. Ids above 16 bits,
// such as 70000, are kept whole.
TEST(Favourites, AddingAndRemovingKeepEveryIdFollowedByABar) {
    const struct {
        const char* list;
        FavouriteChange change;
        qint64 game;
        const char* changed;
    } cases[] = {
        {"", FavouriteChange::Add, 12, "12|"},
        {"12|", FavouriteChange::Add, 12, "12|"},
        {"12|", FavouriteChange::Add, 305, "12|305|"},
        {"12|305|", FavouriteChange::Add, 1, "12|305|1|"},
        {"12|", FavouriteChange::Add, 70000, "12|70000|"},
        {"12|305|", FavouriteChange::Remove, 12, "305|"},
        {"305|", FavouriteChange::Remove, 305, ""},
        {"12|305|12|", FavouriteChange::Remove, 12, "305|"},  // both, locally
        {"12|305|", FavouriteChange::Remove, 1, "12|305|"},
        {"", FavouriteChange::Remove, 12, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " " + std::to_string(c.game));
        EXPECT_EQ(changedFavourites(QString::fromUtf8(c.list), c.change, c.game),
                  QString::fromUtf8(c.changed));
    }
}

// Habit requests put CR LF between the user and the values, even when there are no values.
TEST(Favourites, RequestTexts) {
    EXPECT_EQ(favouriteCommand(FavouriteChange::Add, "ALICE", 305), "addlovegame|ALICE|305");
    EXPECT_EQ(favouriteCommand(FavouriteChange::Remove, "ALICE", 12), "dellovegame|ALICE|12");
    EXPECT_EQ(habitCommand("ime", "ALICE", "pinyin|wubi"), "uphabit|ime|ALICE|\r\npinyin|wubi");
    EXPECT_EQ(habitCommand("url", "ALICE", ""), "uphabit|url|ALICE|\r\n");
}

}  // namespace
}  // namespace ravizo::client
