// Transfer throughput of the client's own session and conversation code (disk_session)
// against the real engine over loopback, beside the engine-only figures of transfer_bench
// and the lock-step pump, all measured in the same run on the same workloads:
//
//   pump             the protocol's ceiling (two threads, no engine, no disk)
//   engine upload    the engine with the tests' client side playing from memory
//   engine download
//   engine to disk   the engine download, each file written to disk the plain way: every
//                    frame written before it is answered, a temporary file renamed at its end
//   client upload    the session's upload of the workload's folder, files read from disk,
//                    until the conversation's end
//   client download  the session's download of the same folder, files written to disk
//                    behind the acknowledgements and renamed into place
//
//   client_transfer_bench [--big-mib N] [--small-files N] [--small-kib N] [--runs N]
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/language/mlanguage.h"
#include "client/net/commandchannel.h"
#include "client/net/eventsocket.h"
#include "client/session/clientsession.h"
#include "client/session/sessionevents.h"
#include "client/util/paths.h"
#include "common/frames.h"
#include "support/temp_dir.h"
#include "support/transfer_client.h"
#include "transfer_workload.h"

using namespace ravizo;
using namespace ravizo::bench;
using namespace ravizo::testing;
namespace fs = std::filesystem;

namespace {

using ravizo::client::clientLanguage;

QString clientPath(const std::string& nativePath) {
    return ravizo::client::toClientPath(QString::fromStdString(nativePath));
}

// The client's side as a headless program sets it up: user ALICE on 127.0.0.1 and the
// client's session (command channel, listener on 11437, the transfer conversations), with
// no window. It holds port 11437 only while it lives, so the engine-only phases can listen
// there between.
class ClientRig {
public:
    ClientRig() {
        session_.setFreeSpace(1e9f);
        listening_ = session_.open();
    }

    bool listening() const { return listening_; }
    client::ClientSession& session() { return session_; }

    // Sends the request and runs the event loop until the transfer it starts has ended;
    // true when it went through.
    bool run(const std::function<bool()>& request) {
        QEventLoop loop;
        bool done = false, completed = false;
        const auto connection = QObject::connect(
            &session_, &client::ClientSession::transferFinished,
            [&](client::TransferKind, client::TransferOutcome outcome, const QString&) {
                done = true;
                completed = outcome == client::TransferOutcome::completed;
                loop.quit();
            });
        if (request()) {
            QTimer::singleShot(600000, &loop, &QEventLoop::quit);
            if (!done) loop.exec();
        }
        QObject::disconnect(connection);
        return done && completed;
    }

private:
    static client::ClientSettings settings() {
        client::ClientSettings settings;
        settings.serverAddress = QStringLiteral("127.0.0.1");
        return settings;
    }

    struct Quiet : client::SessionEvents {
        void notify(const QString& text) override {
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        }
    } events_;
    client::ClientSession session_{settings(), QStringLiteral("ALICE"), events_};
    bool listening_ = false;
};

// Files and bytes below a folder.
std::pair<std::size_t, std::uint64_t> filesBelow(const std::string& folder) {
    std::size_t files = 0;
    std::uint64_t bytes = 0;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file()) {
            ++files;
            bytes += entry.file_size();
        }
    return {files, bytes};
}

bool holdsWorkload(const std::string& folder, const Workload& w) {
    return filesBelow(folder) == std::make_pair(w.files.size(), w.bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options options;
    if (!parseOptions(argc, argv, "client_transfer_bench", options)) return 2;
    WorkloadBytes bytes;
    const std::vector<Workload> workloads = makeWorkloads(options, bytes);
    clientLanguage().inputLanguage(QCoreApplication::applicationDirPath() +
                                   QStringLiteral("/LANGUAGE/Chinese.lng"));

    // The client's side of the workloads on disk.
    TempDir local;
    for (const Workload& w : workloads)
        for (const UploadItem& f : w.files) {
            std::string name = f.name;
            std::replace(name.begin(), name.end(), '\\', '/');
            fs::create_directories(fs::path(local / name).parent_path());
            std::ofstream(local / name, std::ios::binary) << f.bytes;
        }

    // A quota far above what the runs store, so the engine keeps every file it is sent.
    EngineProcess engine(settingsWithUser("ALICE", "127.0.0.1", kBenchQuotaMb));
    const std::string disk = makeUserFolders(engine, "ALICE") + "/Disk";
    if (!engine.start()) {
        std::fprintf(stderr, "cannot start the engine on 127.0.0.1:11436\n");
        return 1;
    }
    std::printf("runs=%d; median, then best; %% = share of the pump's throughput\n",
                options.runs);
    bool ok = true;
    for (const Workload& w : workloads) {
        std::vector<double> pumpS, upS, downS, writtenDownS, clientUpS, clientDownS;
        for (int r = 0; r < options.runs; ++r) {
            pumpS.push_back(secondsOf([&] { return pump(w); }, ok));
            const std::string run = std::to_string(r);
            {
                TransferListener client;
                ok = client.listening() && ok;
                const std::string folder = "\\run" + run + "\\";
                upS.push_back(secondsOf([&] { return engineUpload(client, w, folder); }, ok));
                downS.push_back(secondsOf([&] { return engineDownload(client, w, folder); }, ok));
                const std::string written = local / ("written" + run);
                writtenDownS.push_back(secondsOf(
                    [&] { return engineDownload(client, w, folder, written); }, ok));
                ok = holdsWorkload(written, w) && ok;
                fs::remove_all(written);
            }
            {
                ClientRig client;
                ok = client.listening() && ok;
                client.session().setCurrentPath(QString::fromStdString("\\client" + run + "\\"));
                const std::string target = local / ("download" + run);
                fs::create_directories(target);
                clientUpS.push_back(secondsOf(
                    [&] {
                        return client.run([&] {
                            return client.session().uploadPicked(clientPath(local / w.folder) +
                                                                 u'\\');
                        });
                    },
                    ok));
                ok = holdsWorkload(disk + "/client" + run + "/" + w.folder, w) && ok;
                clientDownS.push_back(secondsOf(
                    [&] {
                        return client.run([&] {
                            return client.session().requestDownload(
                                {QString::fromStdString(w.folder)}, clientPath(target) + u'\\');
                        });
                    },
                    ok));
                ok = holdsWorkload(target, w) && ok;
                fs::remove_all(target);
            }
            fs::remove_all(disk + "/run" + run);
            fs::remove_all(disk + "/client" + run);
        }
        const Timing ceiling = timingOf(pumpS);
        report(w, "pump", ceiling, ceiling);
        report(w, "engine upload", timingOf(upS), ceiling);
        report(w, "client upload", timingOf(clientUpS), ceiling);
        report(w, "engine download", timingOf(downS), ceiling);
        report(w, "engine to disk", timingOf(writtenDownS), ceiling);
        report(w, "client download", timingOf(clientDownS), ceiling);
        std::fflush(stdout);
    }
    if (!ok) {
        std::fprintf(stderr, "a transfer did not complete\n");
        return 1;
    }
    return 0;
}
