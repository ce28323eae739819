#include "app/ServeMode.h"

#include "records/SettingsLoad.h"
#include "records/SharedState.h"
#include "search/FieldModel.h"
#include "store/AppConfig.h"
#include "store/DBHelper.h"
#include "store/DailyBackup.h"
#include "store/DatabaseCheck.h"
#include "store/DatabaseUse.h"
#include "store/Engine.h"
#include "store/Schema.h"
#include "voting/VoteStore.h"
#include "web/WebService.h"

#include <QGuiApplication>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <pthread.h>

namespace app {

namespace {
constexpr int kVoteReloadSeconds = 5;
constexpr int kBackupCheckSeconds = 60;
constexpr int kLockRetrySeconds = 5;

void print(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void dailyBackup(const QString &file)
{
    const store::BackupResult result = store::dailyBackupIfDue(file);
    if (!result.ok())
        print(QStringLiteral("每日备份失败：") + store::backupFailedMessage(result));
    else if (!result.path.isEmpty())
        print(QStringLiteral("已写入每日备份：") + result.path);
}
} // namespace

int runServer(int &argc, char **argv, std::function<QString()> captchaText)
{
    store::configureEngine();
    // Fonts for the captcha need a GUI application, but a server has no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    // The signals that end the server are taken by the main thread only, so every thread started
    // below inherits the block.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

    store::AppConfig::load();
    const QString file = store::DBHelper::defaultFile();
    const auto inUse = store::DatabaseUse::share(file);
    store::DatabaseState state = store::checkDatabase(file);
    if (state.kind == store::DatabaseState::Missing) {
        // A new office server: the fixed tables and the default settings; the accounts are set at
        // the first start of the desktop program on this data folder.
        const bool created = store::Schema::createDatabase(file);
        state = store::checkDatabase(file);
        if (!created && state.kind == store::DatabaseState::Missing) {
            print(QStringLiteral("无法建立数据库 ") + store::shownDatabase(file) + QStringLiteral("。"));
            return 1;
        }
        if (created)
            print(QStringLiteral("已建立新的数据库 %1；系统设置员和项目管理员在桌面程序首次启动时设置。")
                      .arg(store::shownDatabase(file)));
    }
    if (state.kind != store::DatabaseState::Ready) {
        print(state.message(file));
        return 1;
    }
    const store::DBHelper db(file);
    const store::Checked<store::Rows> settings = db.selectChecked(QStringLiteral("select * from xinxi "));
    if (!settings.ok()) {
        print(store::failureMessage(settings.status));
        return 1;
    }
    if (settings.value.size() > 1)
        records::SharedState::publishXinxi(
            records::settingsFromRow(settings.value.at(1), *records::SharedState::xinxi()));
    if (const search::FieldModelInfo fields = search::loadFieldModel(db); fields.status != store::Status::Ok) {
        print(QStringLiteral("项目字段读取失败。") + store::failureMessage(fields.status));
        return 1;
    }
    // The votes as the desktop last left them; read again every few seconds, so that a vote the
    // desktop starts, pauses or stops reaches the readers.
    if (const auto rebuilt = voting::rebuildDictionaries(db); !rebuilt)
        print(QStringLiteral("投票信息读取失败：") + store::failureMessage(rebuilt.status));

    const auto xinxi = records::SharedState::xinxi();
    if (xinxi->使用Web != QStringLiteral("1")) {
        print(QStringLiteral("系统已设置为不使用Web服务，不能启动。可在基本设置中进行设置。"));
        return 1;
    }
    web::WebService service([captchaText] {
        web::WebOptions options = web::WebService::defaultOptions();
        if (captchaText)
            options.captchaText = captchaText;
        return options;
    });
    const timespec second{1, 0};
    // Another process of the office serves this database: this one waits for its turn instead of
    // ending, so that the office's service goes on here once that process ends.
    web::WebService::Started started = service.start(xinxi->端口);
    for (bool said = false; !started.ok && started.lockHeld;) {
        if (!said)
            print(QStringLiteral("同一数据库的Web服务正由另一台电脑或服务器（tessera --serve）运行，"
                                 "本机正在等待，待其停止后接替。"));
        said = true;
        for (int i = 0; i < kLockRetrySeconds; ++i)
            if (sigtimedwait(&endSignals, nullptr, &second) > 0) {
                print(QStringLiteral("收到结束信号。"));
                return 0;
            }
        started = service.start(xinxi->端口);
    }
    if (!started.ok) {
        print(QStringLiteral("Web服务未能启动：") + started.error);
        return 1;
    }
    // Wait for an end signal; a service that ended on its own is a failure of the process, so that
    // the system starts it again (it then waits for its turn, as above).
    bool signalled = false;
    int seconds = 0;
    while (service.running()) {
        if (sigtimedwait(&endSignals, nullptr, &second) > 0) {
            print(QStringLiteral("收到结束信号。"));
            signalled = true;
            break;
        }
        // The day's copy is taken once the service has settled, then looked for every minute.
        if (seconds > 0 && seconds % kBackupCheckSeconds == 0)
            dailyBackup(file);
        // On a database several desks share, this process counts the running votes down.
        if (++seconds % 60 == 0 && !voting::tabsCountDown(db))
            if (const auto counted = voting::countDownOneMinute(db); !counted)
                print(QStringLiteral("投票计时未能保存：") + store::failureMessage(counted.status));
        if (seconds % kVoteReloadSeconds == 0)
            voting::rebuildDictionaries(db);
    }
    service.stop();
    if (signalled)
        return 0;
    if (service.lostLock())
        print(QStringLiteral("Web服务已由另一程序接替；本程序以失败状态结束，以便系统重新启动后等待接替。"));
    return 1;
}

} // namespace app
