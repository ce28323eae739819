/*
 * Builds a demo system in a new database: accounts, departments, readers, value lists, item and
 * volume tables, loans, web settings, fingerprints and ballots. build runs the steps in order, and
 * later ones read back what earlier ones stored, so loans need both items and readers. The tables
 * go through the same workbook import as real data. Files are also written outside the database,
 * below the static, lib and fingerprint folders. A step that fails ends the build before ok is
 * set; on success the generated passwords are returned as text in accounts.
 */
#include "app/DemoDatabase.h"

#include "formats/workbook/Workbook.h"
#include "hardware/SoftFingerEngine.h"
#include "items/Import.h"
#include "items/SheetReaders.h"
#include "items/TableDefinition.h"
#include "people/InitialAccounts.h"
#include "records/Password.h"
#include "store/AppConfig.h"
#include "store/Clock.h"
#include "store/DBHelper.h"
#include "store/RuntimePaths.h"
#include "store/Schema.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace app::DemoDatabase {

namespace {

QString randomPassword()
{
    // Leaves out i, l, o, I, O, 0 and 1, which are easily confused when copied by hand. 55
    // characters remain, and ten draws from the system's random source make a password.
    static const QString alphabet = QStringLiteral("abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    QString password;
    for (int i = 0; i < 10; ++i)
        password += alphabet.at(int(QRandomGenerator::system()->bounded(alphabet.size())));
    return password;
}

// Rows pick a department by index modulo the list's length, so adding one shifts the departments
// of nearly all demo rows. The first entry is given to the staff accounts and is also the voting
// zone.
const QStringList kDepartments = {QStringLiteral("办公室"), QStringLiteral("人事处"), QStringLiteral("财务处"),
                                  QStringLiteral("档案室"), QStringLiteral("信息中心")};
// Items and readers combine both name lists, which is what lets 责任者=姓名 find anything: reader 1 and
// item 1 both get the first surname with the first given name. That pair returns every 40th item,
// since surnames cycle by 8 and given names change every 5 items.
const QStringList kSurnames = {QStringLiteral("王"), QStringLiteral("李"), QStringLiteral("张"), QStringLiteral("刘"),
                               QStringLiteral("陈"), QStringLiteral("杨"), QStringLiteral("赵"), QStringLiteral("黄")};
const QStringList kGiven = {QStringLiteral("伟"), QStringLiteral("芳"), QStringLiteral("娜"), QStringLiteral("敏"),
                            QStringLiteral("静"), QStringLiteral("磊"), QStringLiteral("洋"), QStringLiteral("婷")};

// Captions of the template's rows (column A); column B explains them.
const QStringList kItemProperties = {
    QStringLiteral("字段名"),   QStringLiteral("数据类型"),   QStringLiteral("类型长度"), QStringLiteral("特定类型"),
    QStringLiteral("是否记录"), QStringLiteral("Web检索"),    QStringLiteral("检索顺序"), QStringLiteral("检索方式"),
    QStringLiteral("始末关系"), QStringLiteral("起始值"),     QStringLiteral("结束值"),   QStringLiteral("始末类型"),
    QStringLiteral("不等关系"), QStringLiteral("不等值"),     QStringLiteral("不等类型"), QStringLiteral("序列关系"),
    QStringLiteral("序列名称"), QStringLiteral("序列默认值"), QStringLiteral("允许覆盖")};

// The demo's item fields, one list of the 19 properties each.
QList<QStringList> demoItemFields()
{
    const QString between = QStringLiteral("之间(左含右含)");
    // Twelve arguments become nineteen cells, in the order of kItemProperties. rangeType is
    // written twice, as 始末类型 and as 不等类型, and six cells are the same for every field. A cell moved
    // here would land under another property in the template.
    const auto field = [&](const QString &name, const QString &type, const QString &length, const QString &role,
                           const QString &summary, const QString &search, const QString &order, const QString &way,
                           const QString &rangeType, const QString &sequence, const QString &sequenceDefault,
                           const QString &cover) {
        return QStringList{name,
                           type,
                           length,
                           role,
                           summary,
                           search,
                           order,
                           way,
                           between,
                           QString(),
                           QString(),
                           rangeType,
                           QStringLiteral("大于"),
                           QString(),
                           rangeType,
                           QStringLiteral("不低于"),
                           sequence,
                           sequenceDefault,
                           cover};
    };
    const QString text = QStringLiteral("字符");
    const QString none;
    // The field names must match the headings in demoItemRows. Fields marked 检索 are numbered 1 to
    // 3 and the rest carry 99. A sequence name, as for 年度 and 密级, must be one of the lists that
    // build puts into xulies, and the default one of its values.
    return {
        field(QStringLiteral("档号"), text, QStringLiteral("30"), QStringLiteral("标识"), QStringLiteral("记录"),
              QStringLiteral("检索"), QStringLiteral("1"), QStringLiteral("精确"), text, none, none, none),
        field(QStringLiteral("题名"), text, QStringLiteral("200"), none, QStringLiteral("记录"), QStringLiteral("检索"),
              QStringLiteral("2"), QStringLiteral("模糊"), text, none, none, QStringLiteral("覆盖")),
        field(QStringLiteral("年度"), QStringLiteral("整数"), none, none, none, QStringLiteral("检索"),
              QStringLiteral("3"), QStringLiteral("序列关系"), QStringLiteral("数值"), QStringLiteral("年度"),
              QStringLiteral("2024"), QStringLiteral("覆盖")),
        field(QStringLiteral("责任者"), text, QStringLiteral("50"), none, none, none, QStringLiteral("99"),
              QStringLiteral("模糊"), text, none, none, QStringLiteral("覆盖")),
        field(QStringLiteral("密级"), text, QStringLiteral("10"), QStringLiteral("密级"), none, none,
              QStringLiteral("99"), QStringLiteral("序列关系"), text, QStringLiteral("密级"), QStringLiteral("公开"),
              none),
        field(QStringLiteral("有效"), text, QStringLiteral("2"), QStringLiteral("有效"), none, none,
              QStringLiteral("99"), QStringLiteral("精确"), text, none, none, none),
        field(QStringLiteral("审核"), text, QStringLiteral("10"), QStringLiteral("审核"), none, none,
              QStringLiteral("99"), QStringLiteral("精确"), text, none, none, none),
        field(QStringLiteral("电子文件"), text, QStringLiteral("200"), QStringLiteral("链接"), none, none,
              QStringLiteral("99"), QStringLiteral("非空"), text, none, none, none),
        field(QStringLiteral("页数"), QStringLiteral("整数"), none, none, none, none, QStringLiteral("99"),
              QStringLiteral("不等关系"), QStringLiteral("数值"), none, none, QStringLiteral("覆盖")),
        field(QStringLiteral("金额"), QStringLiteral("数值"), none, none, none, none, QStringLiteral("99"),
              QStringLiteral("始末关系"), QStringLiteral("数值"), none, none, none),
        field(QStringLiteral("存放位置"), text, QStringLiteral("50"), none, none, none, QStringLiteral("99"),
              QStringLiteral("模糊"), text, none, none, QStringLiteral("覆盖")),
        field(QStringLiteral("归档日期"), text, QStringLiteral("20"), none, none, none, QStringLiteral("99"),
              QStringLiteral("始末关系"), QStringLiteral("时间"), none, none, none),
    };
}

// A field template as the sheet holds it: row i is property i, columns A and B are captions.
QList<QStringList> templateSheet(const QStringList &properties, const QList<QStringList> &fields)
{
    QList<QStringList> rows;
    // Turns the field lists on their side, one property to a row. The twelve item fields with 19
    // properties give 19 rows of 14 cells; value(p) yields an empty cell where a field's list is
    // shorter.
    for (int p = 0; p < properties.size(); ++p) {
        QStringList row{properties.at(p), p == 0 ? QStringLiteral("每列一个字段") : QString()};
        for (const QStringList &field : fields)
            row << field.value(p);
        rows << row;
    }
    return rows;
}

// Generated fingers of the demo's software fingerprint reader, and presses of each.
constexpr int kDemoFingers = 4;
constexpr int kDemoPresses = 4;

// Every so many demo items link to a small PDF below the static folder.
constexpr int kLinkEvery = 15;

// Takes the index from 0 and numbers from 1: item 15 gives files/demo0016.pdf. Item rows, volume
// rows and the PDF writer all build the name here, so the links and the files agree.
QString linkedFileName(int item)
{
    return QStringLiteral("files/demo%1.pdf").arg(item + 1, 4, 10, QLatin1Char('0'));
}

// The linked files of the demo items: one-page PDFs naming their item.
void writeLinkedFiles(int count)
{
    const QDir root(store::RuntimePaths::staticDir());
    root.mkpath(QStringLiteral("files"));
    // Steps through the same indexes that demoItemRows links, 0, 15, 30 and so on; 300 items need
    // 20 files.
    for (int i = 0; i < count; i += kLinkEvery) {
        const QString path = root.filePath(linkedFileName(i));
        // A PDF from an earlier build is kept as it is.
        if (QFileInfo::exists(path))
            continue;
        QPdfWriter pdf(path);
        pdf.setTitle(QStringLiteral("演示电子文件"));
        // Declared after the writer and so destroyed before it, which finishes the page while the
        // writer still exists.
        QPainter painter(&pdf);
        painter.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 16));
        painter.drawText(QRect(0, 0, pdf.width(), pdf.height() / 4), Qt::AlignCenter,
                         QStringLiteral("演示电子文件 %1").arg(i + 1));
    }
}

// Each cell is computed from the row's index alone, so every build gives the same items. The lists
// have different lengths, which keeps departments, subjects and review states from repeating in
// step.
QList<QStringList> demoItemRows(int count)
{
    const QStringList subjects = {QStringLiteral("年度工作总结"),   QStringLiteral("会议纪要"),
                                  QStringLiteral("人事任免通知"),   QStringLiteral("财务预算报告"),
                                  QStringLiteral("设备采购合同"),   QStringLiteral("档案移交清单"),
                                  QStringLiteral("信息化建设方案"), QStringLiteral("安全检查记录")};
    // The repeated empty entry sets the share: two items in five have no secrecy level. In the
    // review list below, half are 已审核.
    const QStringList secrecy = {QString(), QString(), QStringLiteral("公开"), QStringLiteral("内部"),
                                 QStringLiteral("秘密")};
    const QStringList review = {QStringLiteral("已审核"), QStringLiteral("已审核"), QString(),
                                QStringLiteral("未通过")};
    // The first row holds the headings; the import finds the identifier column by its name in this
    // row.
    QList<QStringList> rows{{QStringLiteral("档号"), QStringLiteral("题名"), QStringLiteral("年度"),
                             QStringLiteral("责任者"), QStringLiteral("密级"), QStringLiteral("有效"),
                             QStringLiteral("审核"), QStringLiteral("电子文件"), QStringLiteral("页数"),
                             QStringLiteral("金额"), QStringLiteral("存放位置"), QStringLiteral("归档日期")}};
    for (int i = 0; i < count; ++i) {
        const int year = 2023 + i % 3;
        // For i = 16 the year is 2023 + 16 % 3 = 2024, which gives WS2024-0017, 54 pages (2 + 112
        // % 60), 692.5 as the amount, A区5架2层 and 2024-05-17. The serial number runs on across the
        // years, so it alone keeps identifiers unique. Days stop at 28, so the date exists in
        // every month. Every 17th item, beginning with the first, is marked not valid.
        rows << QStringList{QStringLiteral("WS%1-%2").arg(year).arg(i + 1, 4, 10, QLatin1Char('0')),
                            kDepartments.at(i % kDepartments.size()) + subjects.at(i % subjects.size()),
                            QString::number(year),
                            kSurnames.at(i % kSurnames.size()) + kGiven.at((i / 5) % kGiven.size()),
                            secrecy.at(i % secrecy.size()),
                            i % 17 == 0 ? QStringLiteral("0") : QStringLiteral("1"),
                            review.at(i % review.size()),
                            i % kLinkEvery == 0 ? linkedFileName(i) : QString(),
                            QString::number(2 + (i * 7) % 60),
                            QString::number(100 + (i * 37) % 900) + QStringLiteral(".5"),
                            QStringLiteral("A区%1架%2层").arg(1 + i % 12).arg(1 + i % 5),
                            QStringLiteral("%1-%2-%3")
                                .arg(year)
                                .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                .arg(1 + i % 28, 2, 10, QLatin1Char('0'))};
    }
    return rows;
}

QList<QStringList> demoVolumeRows(int count)
{
    QList<QStringList> rows{{QStringLiteral("案卷号"), QStringLiteral("案卷题名"), QStringLiteral("密级"),
                             QStringLiteral("有效"), QStringLiteral("审核"), QStringLiteral("电子文件")}};
    const QStringList review = {QStringLiteral("已审核"), QString(), QStringLiteral("待审核"),
                                QStringLiteral("已审核")};
    // Volume index 3 links to the file of item index 15, and index 57 to that of 285, the last one
    // written. The modulo 300 is the number of demo items and wraps longer lists back to files
    // that exist, so it has to follow the count used in build.
    for (int i = 0; i < count; ++i)
        rows << QStringList{QStringLiteral("AJ%1").arg(i + 1, 4, 10, QLatin1Char('0')),
                            kDepartments.at(i % kDepartments.size()) + QStringLiteral("%1年文书档案").arg(2023 + i % 3),
                            i % 4 == 3 ? QStringLiteral("内部") : QString(), QStringLiteral("1"),
                            review.at(i % review.size()),
                            // Every third volume links to one of the demo items' files.
                            i % 3 == 0 ? linkedFileName((i / 3 * kLinkEvery) % 300) : QString()};
    return rows;
}

// Defines a table from a template workbook and fills it from a data workbook, both written
// here and read back by the readers the windows use.
bool defineAndFill(const store::DBHelper &db, const QDir &folder, items::TableKind kind,
                   const QList<QStringList> &templ, const QList<QStringList> &data, const QString &userName)
{
    const items::TableSpec &spec = items::TableSpec::of(kind);
    const QString templatePath = folder.filePath(spec.table + QStringLiteral("模板.xlsx"));
    const QString dataPath = folder.filePath(spec.table + QStringLiteral(".xlsx"));
    // Both workbooks are written before the table is created, so a failed write leaves the
    // database untouched.
    if (!formats::writeXlsx(templatePath, templ) || !formats::writeXlsx(dataPath, data))
        return false;
    const items::CreateResult created =
        items::createTable(db, kind, items::GetexcelDataAutoRow(templatePath), userName);
    // Any other outcome, such as a refused template, ends the build here, before data is imported.
    if (created.status != items::CreateResult::Created)
        return false;
    const items::ImportSheet sheet = items::importSheet(items::Getexcel1Row2Data(dataPath));
    items::ImportOptions options;
    options.table = spec.table;
    // Read back from the table just defined, so this must follow createTable. It gives the field
    // marked 标识 in the template: 档号 for items, 案卷号 for volumes.
    options.identifier = items::identifierField(db, kind).value;
    options.digestPasswords = kind == items::TableKind::Item;
    options.userName = userName;
    options.time = store::nowText();
    const int idColumn = int(sheet.headings.indexOf(options.identifier));
    items::ImportSheet taken{sheet.headings, items::rowsTaken(sheet.rows, idColumn)};
    // Succeeds only when every row that rowsTaken passed on was added; rows it left out do not
    // count against the result.
    return items::importRows(db, taken, options).added == taken.rows.size();
}

// The web service of the demo: readers see the items whose 责任者 is their own name, the web
// offers fuzzy search over several fields and returns, and the first readers have open loans.
void addWebDemo(const store::DBHelper &db)
{
    db.update(QStringLiteral("update xinxi set web归还 = '1', 允许Web模糊 = '1', 允许Web多字段 = '1'"));
    // Sets the range of every reader, so it has to run before writeBallotTemplates, which replaces
    // it for the four voters; the other way round they would lose their voting zone.
    db.update(QStringLiteral("update users set 查阅范围 = '责任者=姓名' where 权限 = 4"));
    // These are the first six items that addDemoLoans lent and took back, so the loans opened here
    // do not clash with its open ones.
    const store::Rows items =
        db.select(QStringLiteral("select 档号, 题名 from item where 有效 = '1' order by id limit 6"));
    const store::Rows readers =
        db.select(QStringLiteral("select 用户名, 姓名, 部门 from users where 权限 = 4 order by id limit 6"));
    store::Batch loans;
    // Row 0 of a select result is not a data row, so both lists start at 1. Item and reader are
    // paired by position, and the shorter list decides how many loans are made.
    for (qsizetype i = 1; i < items.size() && i < readers.size(); ++i) {
        const QVariantList &item = items.at(i);
        const QVariantList &reader = readers.at(i);
        // The identifier fills both 项目标识 and 项目速查字段, and the user name both 用户速查字段 and 用户名. Status
        // 1 is an open loan, hence no return columns in the insert.
        loans.append({item.at(0), item.at(0), item.at(1), reader.at(0), reader.at(0), reader.at(1), reader.at(2),
                      QStringLiteral("1"), QStringLiteral("fuzhu"), store::nowText()});
    }
    db.insertmany(
        QStringLiteral("insert into jieyue (项目标识,项目速查字段,项目摘要,用户速查字段,用户名,姓名,部门,状态,"
                       "借出管理员,借出时间) values (?,?,?,?,?,?,?,?,?,?)"),
        loans);
}

// Loans of the demo readers (user name as the readers' quick-search value): returned ones of the
// last months, open ones, a student with an overdue loan (reader17) and one at the limit (reader18).
bool addDemoLoans(const store::DBHelper &db)
{
    const store::Rows items =
        db.select(QStringLiteral("select 档号, 题名 from item where 有效 = '1' order by id limit 40"));
    const store::Rows readers =
        db.select(QStringLiteral("select 用户名, 姓名, 部门 from users where 权限 = 4 order by id"));
    // Each result has one extra row at the front, so 40 items make 41 rows. The highest reader
    // index used below is 17, which reads row 18 and needs 19 rows.
    if (items.size() < 41 || readers.size() < 19)
        return false;
    // Read once, so that all loans are dated from the same moment.
    const QDateTime now = store::Clock::now();
    store::Batch loans;
    // item and reader count from 0; a negative returnedDaysAgo means that the loan is still open.
    const auto loan = [&](int item, int reader, int lentDaysAgo, int returnedDaysAgo, const QString &admin) {
        const QVariantList &it = items.at(item + 1);
        const QVariantList &who = readers.at(reader + 1);
        const QString code = it.at(0).toString();
        const bool open = returnedDaysAgo < 0;
        // The hours and minutes taken off only spread the times of day: item 8 is lent 1 hour
        // earlier and returned 30 minutes earlier. At most 6 hours and 40 minutes are involved, so
        // with ten days between the dates a return never falls before its loan.
        loans.append({code, code, code + QChar(0x25C7) + it.at(1).toString(), who.at(0), who.at(0), who.at(1),
                      who.at(2), open ? QStringLiteral("1") : QStringLiteral("0"), admin,
                      store::timeText(now.addDays(-lentDaysAgo).addSecs(-3600 * (item % 7))), open ? QString() : admin,
                      open ? QString() : store::timeText(now.addDays(-returnedDaysAgo).addSecs(-600 * (item % 5)))});
    };
    // Item 0 was lent 120 days ago and returned 110 days ago, item 23 lent 28 and returned 18 days
    // ago. The modulo 12 gives each of the first twelve readers two of these loans.
    for (int i = 0; i < 24; ++i)
        loan(i, i % 12, 120 - i * 4, 110 - i * 4, i % 3 ? QStringLiteral("fuzhu") : QStringLiteral("guanli"));
    loan(24, 1, 3, -1, QStringLiteral("fuzhu"));
    loan(25, 4, 1, -1, QStringLiteral("fuzhu"));
    // Index 16 is reader17, the first reader that build files under 学生.
    loan(26, 16, 30, -1, QStringLiteral("fuzhu"));
    loan(27, 17, 2, -1, QStringLiteral("guanli"));
    // A returned loan of something that is not in the item table, so the identifier is a fixed
    // text. Here readers is indexed without the lambda's + 1: row 3 is reader3.
    loans.append({QStringLiteral("非库项目"), QStringLiteral("NODB-DEMO-0001"), QStringLiteral("外借样书"),
                  QStringLiteral("reader3"), QStringLiteral("reader3"), readers.at(3).at(1), readers.at(3).at(2),
                  QStringLiteral("0"), QStringLiteral("fuzhu"), store::timeText(now.addDays(-20)),
                  QStringLiteral("fuzhu"), store::timeText(now.addDays(-15))});
    // All 29 loans must go in, or the build fails.
    return db.insertmany(
               QStringLiteral("insert into jieyue (项目标识,项目速查字段,项目摘要,用户速查字段,用户名,姓名,部门,"
                              "状态,借出管理员,借出时间,归还管理员,归还时间) values (?,?,?,?,?,?,?,?,?,?,?,?)"),
               loans) == loans.size();
}

// The demo's vote: readers 19 to 22 vote in the zone 办公室 (the zone itself is added by the
// operator, from the department list), on ballots made from the two templates written to
// lib/选票模板/: a democratic appraisal of staff and a recommendation of names that must differ.
constexpr int kFirstVoter = 19;
// The update in writeBallotTemplates spells out four placeholders and four voters, so a different
// number must be changed there too.
constexpr int kVoters = 4;
const QString kVoteZone = QStringLiteral("办公室");

bool writeBallotTemplates(const store::DBHelper &db)
{
    // The name is appended without a separator, so libDir() has to end with one.
    const QDir folder(store::RuntimePaths::libDir() + QStringLiteral("选票模板"));
    if (!folder.mkpath(QStringLiteral(".")))
        return false;
    // A title row, then the headings, whose 〖〗 part names the kind of input for the column. The
    // rows added below fill only the leading cells and leave the rest to the voter.
    QList<QStringList> appraisal{{QStringLiteral("2025年度中层干部民主测评票")},
                                 {QStringLiteral("序号"), QStringLiteral("姓名"), QStringLiteral("部门"),
                                  QStringLiteral("计数"), QStringLiteral("称职〖单选按钮〗"),
                                  QStringLiteral("基本称职〖单选按钮〗"), QStringLiteral("不称职〖单选按钮〗"),
                                  QStringLiteral("优秀〖多选按钮〗"), QStringLiteral("意见建议〖文本〗")}};
    // Picks the first five of the 职工 readers. The voters, reader19 to reader22, are 学生, so none of
    // them appears on the ballot.
    const store::Rows staff =
        db.select(QStringLiteral("select 姓名, 部门 from users where 权限 = 4 and 类别 = '职工' order by id limit 5"));
    for (qsizetype i = 1; i < staff.size(); ++i)
        appraisal << QStringList{QString::number(i), staff.at(i).at(0).toString(), staff.at(i).at(1).toString()};
    QList<QStringList> recommendation{{QStringLiteral("后备干部推荐票")},
                                      {QStringLiteral("序号"), QStringLiteral("计数"),
                                       QStringLiteral("推荐人选〖文本N〗"), QStringLiteral("推荐理由〖文本〗")}};
    for (int i = 1; i <= 3; ++i)
        recommendation << QStringList{QString::number(i)};
    const auto voter = [](int i) { return QStringLiteral("reader%1").arg(kFirstVoter + i); };
    // The voters are assigned only once both templates are written, as && stops at the first
    // failure. The update must reach exactly four users; a missing reader makes the step fail.
    return staff.size() > 1 && formats::writeXlsx(folder.filePath(QStringLiteral("民主测评票.xlsx")), appraisal) &&
           formats::writeXlsx(folder.filePath(QStringLiteral("推荐票.xlsx")), recommendation) &&
           db.update2(QStringLiteral("update users set 查阅范围 = ? where 权限 = 4 and 用户名 in (?,?,?,?)"),
                      {QStringLiteral("投票=") + kVoteZone, voter(0), voter(1), voter(2), voter(3)}) == kVoters;
}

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
    // guanli and fuzhu are also the names that the demo loans record as lending and returning
    // administrators.
    const QList<Account> staff = {{adminName, QStringLiteral("系统设置员"), 1},
                                  {QStringLiteral("guanli"), QStringLiteral("项目管理员"), 2},
                                  {QStringLiteral("fuzhu"), QStringLiteral("辅助管理员"), 3}};
    QStringList lines;
    for (const Account &account : staff) {
        const QString password = randomPassword();
        if (!people::InitialAccounts::addUser(db, account.name, account.fullName, account.level, password,
                                              kDepartments.first()))
            return result;
        // The two-string arg fills both places in one pass, so a percent sign with a digit in the
        // administrator's name is not taken for a placeholder. This line is where the plain
        // password is kept for the caller.
        lines << QStringLiteral("%1 %2 %3").arg(account.level).arg(account.name, password);
    }

    store::Batch departs;
    for (int i = 0; i < kDepartments.size(); ++i)
        departs.append({kDepartments.at(i), QStringLiteral("D%1").arg(i + 1, 2, 10, QLatin1Char('0')), QString()});
    db.insertmany(QStringLiteral("insert into departs (单位名称,单位代码,备注) values (?,?,?)"), departs);

    // Readers share one random password, printed with the staff accounts.
    const QString readerPassword = randomPassword();
    // Computed once and stored for all 24 readers, as the current and as the initial password.
    const QString readerDigest = records::passwordDigest(readerPassword);
    store::Batch readers;
    // i = 16 gives R0017 and reader17, a 学生 in the second department. The first 16 readers are 职工,
    // and reader24 alone is marked not valid. Loans, voters and the web settings find readers by
    // level 4 or by these user names, so both must stay as they are.
    for (int i = 0; i < 24; ++i) {
        const QString number = QStringLiteral("R%1").arg(i + 1, 4, 10, QLatin1Char('0'));
        readers.append({QString::number(i + 1), number, QStringLiteral("reader%1").arg(i + 1), readerDigest,
                        readerDigest, kSurnames.at(i % kSurnames.size()) + kGiven.at((i / 3) % kGiven.size()),
                        i % 2 ? QStringLiteral("女") : QStringLiteral("男"), qint64(4), QStringLiteral("读者"),
                        i < 16 ? QStringLiteral("职工") : QStringLiteral("学生"),
                        kDepartments.at(i % kDepartments.size()), i == 23 ? QStringLiteral("0") : QStringLiteral("1"),
                        qint64(0), qint64(0), QStringLiteral("演示"), store::nowText()});
    }
    db.insertmany(QStringLiteral("insert into users (序号,编号,用户名,密码,初始密码,姓名,性别,权限,角色,类别,部门,有效,"
                                 "查阅次数,登陆次数,添加人,添加时间) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                  readers);
    lines << QStringLiteral("4 reader1…reader24 %1").arg(readerPassword);

    store::Batch sequences;
    // The names are the ones demoItemFields refers to, and the years are the three that
    // demoItemRows generates.
    const QList<QPair<QString, QStringList>> lists = {
        {QStringLiteral("密级"), {QStringLiteral("公开"), QStringLiteral("内部"), QStringLiteral("秘密")}},
        {QStringLiteral("年度"), {QStringLiteral("2023"), QStringLiteral("2024"), QStringLiteral("2025")}},
    };
    for (const auto &[name, values] : lists) {
        // The order starts again at 1 in each list.
        for (int i = 0; i < values.size(); ++i)
            sequences.append({name, values.at(i), qint64(i + 1)});
    }
    db.insertmany(QStringLiteral("insert into xulies (序列名,序列值,序列顺序) values (?,?,?)"), sequences);

    // The item and volume tables, defined from built-in templates and filled through the import.
    QTemporaryDir folder;
    if (!folder.isValid())
        return result;
    const QDir dir(folder.path());
    // Four properties for each field, matching the first four captions of kItemProperties passed
    // with them below.
    const QList<QStringList> volumeFields = {
        {QStringLiteral("案卷号"), QStringLiteral("字符"), QStringLiteral("30"), QStringLiteral("标识")},
        {QStringLiteral("案卷题名"), QStringLiteral("字符"), QStringLiteral("200"), QString()},
        {QStringLiteral("密级"), QStringLiteral("字符"), QStringLiteral("10"), QStringLiteral("密级")},
        {QStringLiteral("有效"), QStringLiteral("字符"), QStringLiteral("2"), QStringLiteral("有效")},
        {QStringLiteral("审核"), QStringLiteral("字符"), QStringLiteral("10"), QStringLiteral("审核")},
        {QStringLiteral("电子文件"), QStringLiteral("字符"), QStringLiteral("100"), QStringLiteral("链接")},
    };
    // The 300 here must agree with writeLinkedFiles below and with the modulo in demoVolumeRows,
    // or links would point at files that were never written. Of the 300 items 18 are not valid,
    // which leaves far more than the 40 that addDemoLoans asks for.
    if (!defineAndFill(db, dir, items::TableKind::Item, templateSheet(kItemProperties, demoItemFields()),
                       demoItemRows(300), QStringLiteral("guanli")) ||
        !defineAndFill(db, dir, items::TableKind::Anjuan, templateSheet(kItemProperties.mid(0, 4), volumeFields),
                       demoVolumeRows(60), QStringLiteral("guanli")))
        return result;
    writeLinkedFiles(300);
    // The second value repeats the five fields marked 覆盖 in demoItemFields; a change there belongs
    // here too.
    db.update2(QStringLiteral("update xinxi set 项目速查字段 = ?, 项目覆盖字段 = ?"),
               {QStringLiteral("档号"), QStringLiteral("题名,年度,责任者,页数,存放位置")});
    // The user workbook import offers these columns for updates.
    db.update2(QStringLiteral("update xinxi set 用户允许覆盖 = ?, 用户覆盖字段 = ?"),
               {QStringLiteral("序号,编号,密码,初始密码,姓名,性别,类别,电话,邮箱,部门,身份证,查阅范围,备注,有效"),
                QStringLiteral("姓名,性别,类别,电话,邮箱,部门")});

    if (!addDemoLoans(db))
        return result;
    addWebDemo(db);
    // The demo has no fingerprint reader: the software reader with a few generated fingers,
    // several presses each, stands in for it.
    const store::AppConfig config = store::AppConfig::current();
    // The software engine is chosen only after its fingers are written, since a failed write ends
    // the condition first.
    if (!hardware::writeGeneratedFingers(config.fingerFolder, kDemoFingers, kDemoPresses) ||
        !store::AppConfig::store(QStringLiteral("fingerprint/engine"), QStringLiteral("software")))
        return result;
    if (!writeBallotTemplates(db))
        return result;

    // Reached only when every checked step has succeeded. accounts holds one line for each staff
    // account and a last one for the readers, each beginning with the level.
    result.ok = true;
    result.accounts = lines.join(QLatin1Char('\n'));
    return result;
}

} // namespace app::DemoDatabase
