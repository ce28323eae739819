/*
 * Moves the process into a temporary folder, resets the state the program keeps in memory and, if
 * asked, creates the database there or on the test server. The destructor returns to the earlier
 * folder.
 */
#include "TestWorkDir.h"

#include "TestServer.h"

#include "records/SharedState.h"
#include "records/User.h"
#include "store/AppConfig.h"
#include "store/DBHelper.h"
#include "store/Schema.h"

#include <QDir>

namespace testing {

TestWorkDir::TestWorkDir(bool withDatabase) : m_previous(QDir::currentPath())
{
    // Each early return leaves m_ok false, so a test has to check ok() before it goes on.
    if (!m_dir.isValid() || !QDir::setCurrent(m_dir.path()))
        return;
    QDir().mkpath(QStringLiteral("lib"));
    store::AppConfig::reset();
    records::SharedState::reset();
    records::User::current().clear();
    if (withDatabase && onServer()) {
        m_server = std::make_unique<ServerDatabase>();
        // The address is stored before the tables are created below.
        if (!m_server->ok() || !store::AppConfig::store(QStringLiteral("database/url"), m_server->url()))
            return;
    }
    m_ok = !withDatabase || store::Schema::createDatabase(store::DBHelper::defaultFile());
}

bool TestWorkDir::onServer()
{
    return qEnvironmentVariable("TESSERA_TEST_DATABASE") == QLatin1String("server");
}

TestWorkDir::~TestWorkDir()
{
    // Left before the members are destroyed, because m_dir then removes the folder.
    QDir::setCurrent(m_previous);
    store::AppConfig::reset();
}

} // namespace testing
