// The console saving its three settings while the real engine writes accounts into the
// same file: both edit it under one lock, so neither side's writes are lost.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/profile.h"
#include "console/settings_window.h"
#include "console_test_support.h"
#include "support/engine_process.h"
#include "support/transfer_client.h"

namespace ravizo::console {
namespace {

using testing::EngineProcess;
using testing::EngineRunningTable;
using testing::request;

TEST(SettingsFileRace, ConsoleSavesAndEngineRegistrationsAllLand) {
    EngineProcess engine("[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=30\r\n");
    ASSERT_TRUE(engine.start());
    EngineRunningTable processes;  // the console leaves the running engine alone
    SettingsWindow window(QString::fromStdString(engine.folder()), processes);
    window.start(/*trayAvailable=*/true);
    auto* diskSize = window.findChild<QComboBox*>(QStringLiteral("diskSizeCombo"));
    auto* save = window.findChild<QPushButton*>(QStringLiteral("saveButton"));
    ASSERT_TRUE(diskSize && save);

    constexpr int kUsers = 24;
    std::vector<std::optional<std::string>> replies(kUsers);
    std::atomic<int> done{0};
    std::vector<std::thread> guests;
    for (int i = 0; i < kUsers; ++i)
        guests.emplace_back([&, i] {
            // One PC each: the engine lets only a few datagrams of one address wait.
            replies[i] = request("userreg|RACE" + std::to_string(i) + "|pw", 60000,
                                 testing::pcAddress(i));
            ++done;
        });

    // Saves one after another for as long as registrations are under way (and at least a
    // few times), each with a value of its own; each save's message box is answered from
    // the event loop its modal run keeps going.
    int saves = 0;
    QString lastBox;
    QTimer answerer;
    answerer.callOnTimeout([&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            lastBox = box->text();
            box->accept();
        }
    });
    answerer.start(10);
    while (done < kUsers || saves < 5) {
        diskSize->setEditText(QString::number(1000 + saves));
        lastBox.clear();
        save->click();
        ++saves;
        if (lastBox != QStringLiteral("保存成功")) {
            ADD_FAILURE() << "save " << saves << ": " << lastBox.toStdString();
            break;
        }
    }
    for (std::thread& g : guests) g.join();

    const std::string settings = engine.settingsPath();
    EXPECT_EQ(profile::get(settings, "SYSTEM", "DISKSIZE"), std::to_string(1000 + saves - 1));
    EXPECT_EQ(profile::get(settings, "SYSTEM", "AUTOCLEAR"), "30");
    for (int i = 0; i < kUsers; ++i) {
        const std::string name = "RACE" + std::to_string(i);
        EXPECT_EQ(replies[i], "userregok") << name;
        EXPECT_NE(profile::get(settings, name, "PASSWORD"), "") << name;
        EXPECT_NE(profile::get(settings, "USERLOGINTIME", name), "") << name;
    }
    EXPECT_EQ(request("userlogin|RACE7|pw", 20000), "userloginok");
}

}  // namespace
}  // namespace ravizo::console
