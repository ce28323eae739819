// Lays out a runtime folder with the small office of the web tests: web_office FOLDER PORT.
// The browser test starts the test server in that folder. Besides the office: the zone 一区 voting
// on the three-candidate ballot "民主测评" with the voter's name required, and its reader toupiao
// (scope 投票=一区,姓名 投票人甲, password kPassword).

#include "VotingFixture.h"
#include "WebFixture.h"

#include "records/Password.h"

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
    db.insert(
        QStringLiteral("insert into users (用户名,密码,初始密码,姓名,权限,有效,查阅范围) values (?,?,?,?,4,'1',?)"),
        {QStringLiteral("toupiao"), records::passwordDigest(testing::kPassword),
         records::passwordDigest(testing::kInitialPassword), QStringLiteral("投票人甲"), QStringLiteral("投票=一区")});
    votingtest::addZone(QStringLiteral("一区"));
    const qint64 vid = votingtest::addBallot(QStringLiteral("一区"), QStringLiteral("民主测评"),
                                             votingtest::candidateSheet(), 1, QStringLiteral("请认真填写。"));
    votingtest::startZone(QStringLiteral("一区"), {vid}, voting::kNameRequired);
    db.update2(QStringLiteral("update xinxi set 端口 = ?"), {QString::fromLocal8Bit(argv[2])});
    return testing::prepareWebFolder() ? 0 : 1;
}
