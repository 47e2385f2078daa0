#include "client/app/startup.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>

#include "client/app/handover.h"
#include "client/app/loginrecord.h"
#include "client/app/verbs.h"
#include "client/app/windowcontrol.h"
#include "client/language/mlanguage.h"
#include "client/ui/messages.h"
#include "client/util/api.h"
#include "client/util/paths.h"
#include "client/util/profile_access.h"

namespace ravizo::client {

namespace {

bool loadLanguage(const QString& folder) {
    const QString name = readProfileValue(folder + QStringLiteral("\\Data\\CONFIG.INI"),
                                          QStringLiteral("SYSTEM"), QStringLiteral("LANGUAGE"));
    if (!clientLanguage().inputLanguage(folder + QStringLiteral("\\LANGUAGE\\") + name +
                                        QStringLiteral(".lng")))
        return false;
    loadQtTranslations(name);
    return true;
}

// No language is loaded yet, so the text and title are fixed.
void reportLanguageError() {
    showMessage({nullptr, QStringLiteral("Message"), QStringLiteral("Read Language File Error!"),
                 MessageIcon::Information, MessageButtons::Ok});
}

void readSettings(const QString& folder, ClientSettings& state) {
    state.serverAddress = readProfileValue(folder + QStringLiteral("\\Server.ini"),
                                           QStringLiteral("SYSTEM"), QStringLiteral("IP"));
    state.gameDbConnection = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") +
                             folder + QStringLiteral("\\Data\\ZarUdaVuru.mdb");
    state.messageTitle =
        clientLanguage().getLang(QStringLiteral("Message"), QStringLiteral("1001"));
}

// The hand-over verbs, in their order; true when one of them has ended this start.
bool handOverVerbs(const CommandVerbs& verbs, const ClientSettings& settings) {
    if (verbs.save != CommandVerbs::NoSave &&
        forwardSaveRequest(settings, verbs.game, verbs.save) == HandOver::Done)
        return true;
    if (verbs.favourite != CommandVerbs::NoFavourite &&
        changeFavourite(settings, verbs.game, verbs.favourite) == HandOver::Done)
        return true;
    return verbs.uploadHabits && uploadHabits(settings) == HandOver::Done;
}

// What a full start clears: favourites of the last session, which the login fetches
// again, and a game-save archive left by a transfer that never finished.
void clearLeftovers(const QString& folder) {
    deleteProfileSection(tapwellPath(folder), QStringLiteral("LOVEGAME"));
    QFile::remove(toNativePath(saveArchivePath(folder)));
}

}  // namespace

QString qtLocaleOf(const QString& languageName) {
    if (languageName.compare(QStringLiteral("Chinese"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("zh_CN");
    return {};
}

bool loadQtTranslations(const QString& languageName) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    const QString name = QStringLiteral("qtbase translations");
    // A later start-up in the same process replaces the earlier choice.
    for (QTranslator* earlier : app->findChildren<QTranslator*>(name, Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(earlier);
        delete earlier;
    }
    const QString locale = qtLocaleOf(languageName);
    if (locale.isEmpty()) return false;
    auto* translator = new QTranslator(app);
    translator->setObjectName(name);
    if (!translator->load(QStringLiteral("qtbase_") + locale,
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

bool activateRunningInstance() {
    const std::optional<LoginRecord> record = readLoginRecord();
    if (!record) return false;
    const WId handle = handleFromText(record->windowHandle);
    if (!windowAlive(handle)) return false;
    return showWindowTop(handle);
}

void closeRunningInstance() {
    if (const std::optional<LoginRecord> record = readLoginRecord())
        closeWindowByHandle(handleFromText(record->windowHandle));
}

std::unique_ptr<InstanceServer> runStartup(const QString& commandLine, ClientSettings& settings) {
    const CommandVerbs verbs = parseCommandLine(commandLine);
    // A process has no task-list entry of its own here, so there is nothing to hide.
    if (verbs.activate && activateRunningInstance()) return nullptr;
    if (verbs.quit) {
        closeRunningInstance();
        return nullptr;
    }

    const QString folder = settings.programFolder;
    if (!loadLanguage(folder)) {
        reportLanguageError();
        return nullptr;
    }
    readSettings(folder, settings);
    if (handOverVerbs(verbs, settings)) return nullptr;

    std::unique_ptr<InstanceServer> instance = InstanceServer::start();
    if (!instance) return nullptr;  // a client runs already
    // No other client runs, so a record still there is a killed client's.
    removeLoginRecord();
    clearLeftovers(folder);
    return instance;
}

}  // namespace ravizo::client
