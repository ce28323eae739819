// Lays out a runtime folder with the small office of the web tests: web_office FOLDER PORT.
// The browser test starts the test server in that folder.

#include "WebFixture.h"

#include "store/DBHelper.h"
#include "store/Schema.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: web_office FOLDER PORT\n");
        return 2;
    }
    if (!QDir().mkpath(QString::fromLocal8Bit(argv[1])) || !QDir::setCurrent(QString::fromLocal8Bit(argv[1])))
        return 1;
    QDir().mkpath(QStringLiteral("lib"));
    if (!store::Schema::createDatabase(store::DBHelper::defaultFile()))
        return 1;
    const store::DBHelper db;
    testing::fillOffice(db);
    db.update2(QStringLiteral("update xinxi set 端口 = ?"), {QString::fromLocal8Bit(argv[2])});
    return testing::prepareWebFolder() ? 0 : 1;
}
