#include "TestWorkDir.h"

#include "records/SharedState.h"
#include "records/User.h"
#include "store/AppConfig.h"
#include "store/DBHelper.h"
#include "store/Schema.h"

#include <QDir>

namespace testing {

TestWorkDir::TestWorkDir(bool withDatabase) : m_previous(QDir::currentPath())
{
    if (!m_dir.isValid() || !QDir::setCurrent(m_dir.path()))
        return;
    QDir().mkpath(QStringLiteral("lib"));
    store::AppConfig::reset();
    records::SharedState::reset();
    records::User::current().clear();
    m_ok = !withDatabase || store::Schema::createDatabase(store::DBHelper::defaultFile());
}

TestWorkDir::~TestWorkDir()
{
    QDir::setCurrent(m_previous);
    store::AppConfig::reset();
}

} // namespace testing
