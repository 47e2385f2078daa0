/*
 * Builds the scratch client for in-process save tests. SetUp records HOME and the XDG variables,
 * points them at folders below the temporary directory, copies the game database fixture, writes
 * Client.ini and Vdisk.ini so that this computer's group maps d: to vdisk-d and F: to vdisk-f,
 * loads the English language file and fills settings. TearDown puts each variable back as it was
 * and unsets those that had no value before. host() gives the routines a SaveHost whose callbacks
 * append to commands, modes and messages instead of reaching an engine.
 */
#include "save_fixture.h"

#include <stdlib.h>

#include <filesystem>

#include "client/language/mlanguage.h"
#include "client/net/clientsettings.h"
#include "client/net/waittip.h"
#include "client/saves/savefolder.h"
#include "client/util/api.h"
#include "client/util/paths.h"

namespace ravizo::testing {

using ravizo::client::clientLanguage;

namespace fs = std::filesystem;

namespace {

const char* const kEnvironment[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"};

}  // namespace

void SaveFixture::SetUp() {
    // Only variables that exist are stored, so TearDown can tell "was unset" (absent from the map)
    // from "was set to empty".
    for (const char* name : kEnvironment)
        if (const char* value = getenv(name)) savedEnvironment_[name] = value;
    setenv("HOME", home().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home(".config").c_str(), 1);
    // Unset rather than redirected; TearDown restores it if the caller had a value.
    unsetenv("XDG_DATA_HOME");
    setenv("XDG_DATA_DIRS", (dir_ / "shared").c_str(), 1);
    fs::create_directories(home(".config"));

    fs::create_directories(file("Data"));
    fs::copy_file(std::string(SAVES_FIXTURES) + "/ZarUdaVuru.mdb", file("Data/ZarUdaVuru.mdb"));
    // The group key is the real computer name, so the D: and F: mappings hold on whatever machine
    // runs the tests. The disk list ends in "|" and LODRIVE is lower-case "d".
    const std::string computer = ravizo::client::computerName().toStdString();
    writeFile(file("Data/Client.ini"), "[PCGroup]\r\n" + computer +
                                           "=CAFE\r\n[GroupDisk]\r\nCAFE=GAMES|BIG|\r\n");
    writeFile(file("Data/Vdisk.ini"), "[VDISKGAMES]\r\nLODRIVE=d\r\nREDRIVE=" + driveD() +
                                          "\r\n[VDISKBIG]\r\nLODRIVE=F\r\nREDRIVE=" + driveF() +
                                          "\r\n");
    fs::create_directories(driveD());
    fs::create_directories(driveF());

    // message() and settings.messageTitle depend on this language file, so the test stops here if
    // it fails to load.
    ASSERT_TRUE(clientLanguage().inputLanguage(QStringLiteral(LANGUAGE_FOLDER "/English.lng")));
    // Reset first so that no field set by an earlier test carries over. The connection string
    // points at the copied database, given in client path form.
    settings = {};
    settings.programFolder = programFolder();
    settings.gameDbConnection = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") +
                                programFolder() + QStringLiteral("\\Data\\ZarUdaVuru.mdb");
    settings.messageTitle = message("1001");
}

void SaveFixture::TearDown() {
    tip.close();
    for (const char* name : kEnvironment) {
        const auto saved = savedEnvironment_.find(name);
        if (saved == savedEnvironment_.end())
            unsetenv(name);
        else
            setenv(name, saved->second.c_str(), 1);
    }
}

std::string SaveFixture::file(const std::string& relative) const {
    return dir_ / ("client/" + relative);
}

std::string SaveFixture::home(const std::string& relative) const {
    return dir_ / ("home/" + relative);
}

std::string SaveFixture::driveD(const std::string& relative) const {
    return dir_ / ("vdisk-d/" + relative);
}

std::string SaveFixture::driveF(const std::string& relative) const {
    return dir_ / ("vdisk-f/" + relative);
}

QString SaveFixture::programFolder() const { return clientPath(dir_ / "client"); }

ravizo::client::SaveHost SaveFixture::host() {
    ravizo::client::SaveHost host;
    host.lookup = ravizo::client::clientSaveLookup(settings);
    host.requestTransfer = [this](ravizo::client::TransferKind kind, qint64 game) {
        const bool backup = kind == ravizo::client::TransferKind::saveBackup;
        modes.push_back(backup ? 1 : 2);
        commands.push_back((backup ? QStringLiteral("upsave|") : QStringLiteral("downsave|")) +
                           QStringLiteral("127.0.0.1|ALICE|") +
                           QString::number(game) + (backup ? QStringLiteral(".zip") : QString()));
        return sendSucceeds;
    };
    // Empty text closes the tip, and any other text opens it. TearDown closes it too.
    host.waitTip = [this](const QString& text) {
        if (text.isEmpty())
            tip.close();
        else
            tip.open(text);
    };
    host.showMessage = [this](const QString& text) { messages.push_back(text); };
    return host;
}

QString SaveFixture::message(const char* key, const char* suffix) {
    return clientLanguage().getLang(QStringLiteral("Message"), QLatin1String(key)) +
           QLatin1String(suffix);
}

QString clientPath(const std::string& nativePath) {
    return ravizo::client::toClientPath(QString::fromStdString(nativePath));
}

std::map<std::string, std::string> filesBelow(const std::string& folder) {
    std::map<std::string, std::string> out;
    // A missing folder gives an empty map instead of reaching the directory iterator.
    if (!fs::exists(folder)) return out;
    // Only regular files are kept, keyed by their path relative to `folder`.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            out[fs::relative(entry.path(), folder).string()] = readFile(entry.path().string());
    return out;
}

}  // namespace ravizo::testing
