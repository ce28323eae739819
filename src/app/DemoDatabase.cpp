#include "app/DemoDatabase.h"

#include "people/InitialAccounts.h"
#include "platform/Clock.h"
#include "records/Password.h"
#include "store/DBHelper.h"
#include "store/Schema.h"

#include <QRandomGenerator>

namespace app::DemoDatabase {

namespace {

QString randomPassword()
{
    static const QString alphabet = QStringLiteral("abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    QString password;
    for (int i = 0; i < 10; ++i)
        password += alphabet.at(int(QRandomGenerator::system()->bounded(alphabet.size())));
    return password;
}

const QStringList kDepartments = {QStringLiteral("办公室"), QStringLiteral("人事处"), QStringLiteral("财务处"),
                                  QStringLiteral("档案室"), QStringLiteral("信息中心")};
const QStringList kSurnames = {QStringLiteral("王"), QStringLiteral("李"), QStringLiteral("张"), QStringLiteral("刘"),
                               QStringLiteral("陈"), QStringLiteral("杨"), QStringLiteral("赵"), QStringLiteral("黄")};
const QStringList kGiven = {QStringLiteral("伟"), QStringLiteral("芳"), QStringLiteral("娜"), QStringLiteral("敏"),
                            QStringLiteral("静"), QStringLiteral("磊"), QStringLiteral("洋"), QStringLiteral("婷")};

} // namespace

Result build(const QString &file, const QString &adminName)
{
    Result result;
    if (!store::Schema::createDatabase(file, QStringLiteral("Tessera演示系统")))
        return result;
    const store::DBHelper db(file);
    db.update2(QStringLiteral("update xinxi set 单位名称 = ?"), {QStringLiteral("示范单位档案室")});

    struct Account {
        QString name;
        QString fullName;
        int level;
    };
    const QList<Account> staff = {{adminName, QStringLiteral("系统设置员"), 1},
                                  {QStringLiteral("guanli"), QStringLiteral("项目管理员"), 2},
                                  {QStringLiteral("fuzhu"), QStringLiteral("辅助管理员"), 3}};
    QStringList lines;
    for (const Account &account : staff) {
        const QString password = randomPassword();
        if (!people::InitialAccounts::addUser(db, account.name, account.fullName, account.level, password,
                                              kDepartments.first()))
            return result;
        lines << QStringLiteral("%1 %2 %3").arg(account.level).arg(account.name, password);
    }

    store::Batch departs;
    for (int i = 0; i < kDepartments.size(); ++i)
        departs.append({kDepartments.at(i), QStringLiteral("D%1").arg(i + 1, 2, 10, QLatin1Char('0')), QString()});
    db.insertmany(QStringLiteral("insert into departs (单位名称,单位代码,备注) values (?,?,?)"), departs);

    // Readers share one random password, printed with the staff accounts.
    const QString readerPassword = randomPassword();
    const QString readerDigest = records::passwordDigest(readerPassword);
    store::Batch readers;
    for (int i = 0; i < 24; ++i) {
        const QString number = QStringLiteral("R%1").arg(i + 1, 4, 10, QLatin1Char('0'));
        readers.append({QString::number(i + 1), number, QStringLiteral("reader%1").arg(i + 1), readerDigest,
                        readerDigest, kSurnames.at(i % kSurnames.size()) + kGiven.at((i / 3) % kGiven.size()),
                        i % 2 ? QStringLiteral("女") : QStringLiteral("男"), qint64(4), QStringLiteral("读者"),
                        i < 16 ? QStringLiteral("职工") : QStringLiteral("学生"),
                        kDepartments.at(i % kDepartments.size()), i == 23 ? QStringLiteral("0") : QStringLiteral("1"),
                        qint64(0), qint64(0), QStringLiteral("演示"), platform::nowText()});
    }
    db.insertmany(QStringLiteral("insert into users (序号,编号,用户名,密码,初始密码,姓名,性别,权限,角色,类别,部门,有效,"
                                 "查阅次数,登陆次数,添加人,添加时间) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                  readers);
    lines << QStringLiteral("4 reader1…reader24 %1").arg(readerPassword);

    store::Batch sequences;
    const QList<QPair<QString, QStringList>> lists = {
        {QStringLiteral("密级"), {QStringLiteral("公开"), QStringLiteral("内部"), QStringLiteral("秘密")}},
        {QStringLiteral("年度"), {QStringLiteral("2023"), QStringLiteral("2024"), QStringLiteral("2025")}},
    };
    for (const auto &[name, values] : lists) {
        for (int i = 0; i < values.size(); ++i)
            sequences.append({name, values.at(i), qint64(i + 1)});
    }
    db.insertmany(QStringLiteral("insert into xulies (序列名,序列值,序列顺序) values (?,?,?)"), sequences);

    result.ok = true;
    result.accounts = lines.join(QLatin1Char('\n'));
    return result;
}

} // namespace app::DemoDatabase
