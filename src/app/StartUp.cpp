/*
 * Decides whether the program may go on to its main window. The database file is checked first and
 * built when it is missing, then checked again, so the later steps work from what is on disk and
 * not from the result of the build. A database that is ready is then asked for its system setter,
 * and the caller's callback runs when there is none.
 */
#include "app/StartUp.h"

#include "app/DemoDatabase.h"
#include "desktop/Dialogs.h"
#include "people/InitialAccounts.h"
#include "store/AppConfig.h"
#include "store/DBHelper.h"
#include "store/DatabaseCheck.h"
#include "store/Schema.h"

#include <cstdio>

namespace app {

bool prepareDatabase(bool demo, const AskFirstAccounts &askFirstAccounts)
{
    const QString file = store::DBHelper::defaultFile();
    const store::AppConfig config = store::AppConfig::load();
    auto &dialogs = desktop::Dialogs::instance();
    const QString error = QStringLiteral("错误");
    store::DatabaseState state = store::checkDatabase(file);
    if (state.kind == store::DatabaseState::Missing) {
        bool created = false;
        if (demo) {
            const DemoDatabase::Result result = DemoDatabase::build(file, config.gatewayAdminName);
            created = result.ok;
            if (created)
                std::printf("演示数据库已建立，账户(权限 用户名 密码)只显示这一次：\n%s\n",
                            result.accounts.toUtf8().constData());
            std::fflush(stdout);
        } else {
            // Without demo only the database is created here; the accounts follow through
            // askFirstAccounts below.
            created = store::Schema::createDatabase(file);
        }
        // Another start of the program may have put its database in place first: that one is used.
        state = store::checkDatabase(file);
        if (!created && state.kind == store::DatabaseState::Missing) {
            dialogs.critical(nullptr, error,
                             QStringLiteral("无法建立数据库 ") + store::shownDatabase(file) + QStringLiteral("。"));
            return false;
        }
    }
    // Covers both the first check and the one after a build: a state other than Ready ends the
    // start with its own message.
    if (state.kind != store::DatabaseState::Ready) {
        dialogs.critical(nullptr, error, state.message(file));
        return false;
    }
    const store::DBHelper db(file);
    const store::Checked<bool> setter = people::InitialAccounts::hasSystemSetter(db, config.gatewayAdminName);
    // A failed query is told apart from the answer "no setter", so a busy database does not bring
    // up the first-start dialog.
    if (!setter.ok()) {
        dialogs.critical(nullptr, error,
                         setter.status == store::Status::Busy
                             ? store::DatabaseState{store::DatabaseState::Busy, {}, {}}.message(file)
                             : store::failureMessage(setter.status));
        return false;
    }
    // The callback's answer becomes the result, so declining the dialog ends the program.
    if (!setter.value)
        return askFirstAccounts(db, config.gatewayAdminName);
    return true;
}

} // namespace app
