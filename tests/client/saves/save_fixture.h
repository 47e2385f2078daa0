// A scratch client for in-process tests of disk_saves: a program folder with the café's
// game database (the real Jet fixture) and virtual-disk tables that map this computer's
// D: to the folder vdisk-d and F: to the folder vdisk-f (E: is not mapped), the English
// language loaded, client settings pointed at it, a scratch home folder, and a SaveHost that
// records what the routines send, set and show.
#pragma once

#include <QString>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/net/clientsettings.h"
#include "client/net/waittip.h"
#include "client/saves/gamesaves.h"
#include "support/temp_dir.h"

namespace ravizo::testing {

class SaveFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Below the program folder, the scratch home folder and the folders of D: and F:.
    std::string file(const std::string& relative) const;
    std::string home(const std::string& relative = {}) const;
    std::string driveD(const std::string& relative = {}) const;
    std::string driveF(const std::string& relative = {}) const;
    std::string archive() const { return file("SaveTmp.zip"); }
    QString programFolder() const;

    void writeGameSave(const std::string& ini) const { writeFile(file("Data/GameSave.ini"), ini); }

    ravizo::client::SaveHost host();
    // The English text of section "Message", `key`, followed by `suffix`.
    static QString message(const char* key, const char* suffix = "");

    client::ClientSettings settings;  // the program folder and game database above
    client::WaitTip tip;              // what host().waitTip opens
    std::vector<QString> commands;  // every command sent
    std::vector<int> modes;         // every transfer asked for: 1 backup, 2 restore
    std::vector<QString> messages;  // every message shown
    bool sendSucceeds = true;

private:
    TempDir dir_;
    std::map<std::string, std::string> savedEnvironment_;
};

// A native path in client form ("\" separators).
QString clientPath(const std::string& nativePath);

// The files below `folder` (relative path -> contents), for trees of small files.
std::map<std::string, std::string> filesBelow(const std::string& folder);

}  // namespace ravizo::testing
