/*
 * Runs the import of workbook rows into the item and volume tables, from the dialog down to
 * importRows(). A typical test writes a small workbook, queues its path and the answers for the
 * scripted dialogs, presses the buttons, then checks the last message, the stored rows and the
 * event log. Rows whose identifier is already stored are updated in the cover fields alone, and
 * others are inserted with their other headings too. Some tests hold a lock, refuse a row, kill
 * the import or run two at once, to show that an import is kept whole or not at all.
 */
#include "HeldLock.h"
#include "ItemsTestSupport.h"
#include "KilledChild.h"
#include "RefusedRows.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "items/TableDefinition.h"
#include "items/WinAddUpdtItems.h"
#include "records/Password.h"
#include "records/SharedState.h"
#include "records/User.h"
#include "store/Clock.h"
#include "store/DatabaseCheck.h"

#include <QCheckBox>
#include <QLabel>
#include <QTableView>

#include <xlsxwriter.h>

#include <thread>

using itemtest::click;
using itemtest::count;
using itemtest::fieldTemplate;

// Each test starts from the state init() builds: a new work folder, an item table with 编号 as
// identifier, and the single row A1. Row counts in the tests therefore start at 1.
class TestImport : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TestWorkDir> m_work;
    // Comes from install() and is not deleted here. It is used only between init() and the
    // install(nullptr) in cleanup().
    testing::ScriptedDialogs *m_dialogs = nullptr;
    store::DBHelper m_db;
    // Never reset, since one object runs all the tests. File names stay different within a test
    // that writes several workbooks.
    int m_files = 0;

    QString workbook(const QList<QStringList> &rows)
    {
        const QString path = m_work->file(QStringLiteral("项目%1.xlsx").arg(++m_files));
        // A failed write gives an empty path instead of a name with no proper file behind it.
        return formats::writeXlsx(path, rows) ? path : QString();
    }

    // Row of the item with that identifier, by column name.
    QVariantMap item(const QString &id)
    {
        const store::Rows rows = m_db.select2(QStringLiteral("select * from item where 编号 = ?"), {id});
        QVariantMap values;
        // The first row of a query holds the column names, so a single row means no match and the
        // map stays empty. If several items share the identifier, only the first one returned is
        // used.
        if (rows.size() < 2)
            return values;
        for (int c = 0; c < rows.first().size(); ++c)
            values.insert(rows.first().at(c).toString(), rows.at(1).at(c));
        return values;
    }

    // Opens the dialog, reads the workbook and imports it with the given answers.
    void runImport(const QString &path, bool addOnly = false, const QStringList &unchecked = {})
    {
        items::WinAddUpdtItems dialog;
        // The dialog opens with its cover fields checked, so a test names the ones to clear, by
        // their label.
        for (QCheckBox *box : dialog.findChildren<QCheckBox *>()) {
            if (unchecked.contains(box->text()))
                box->setChecked(false);
        }
        dialog.findChild<QCheckBox *>("cbOnlyAdd")->setChecked(addOnly);
        // Path and answers are queued before the clicks, because the dialogs open and need them
        // while click() is still running.
        m_dialogs->paths.enqueue(path);
        click(&dialog, "btBrowserMoban");
        m_dialogs->answers.enqueue(true);
        // Add-only asks a second question, which needs an answer of its own.
        if (addOnly)
            m_dialogs->answers.enqueue(true);
        click(&dialog, "btAdd");
    }

private slots:
    void init()
    {
        // Has to come first, because the database opened below belongs to this folder.
        m_work = std::make_unique<testing::TestWorkDir>();
        QVERIFY(m_work->ok());
        m_db = store::DBHelper(); // the work folder's database
        m_dialogs = testing::ScriptedDialogs::install();
        records::User::current().用户名 = QStringLiteral("guanli");
        // Stops the clock, so that a stamp can be compared as the exact text 2025-03-04 05:06:07.
        store::Clock::setSource([] { return QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7)); });
        // Each inner list gives the first properties of one field, beginning with name and type.
        // 编号 has 标识 as its fourth, which makes it the identifier that rows are matched by.
        const auto created = items::createTable(m_db, items::TableKind::Item,
                                                fieldTemplate({{"编号", "字符", "20", "标识"},
                                                               {"姓名", "字符"},
                                                               {"电话", "字符"},
                                                               {"部门", "字符"},
                                                               {"数量", "整数"},
                                                               {"密码", "字符"}}),
                                                QStringLiteral("admin"));
        QCOMPARE(created.status, items::CreateResult::Created);
        // 部门 is not among them, so an update must leave it as it is, while an insert may set it.
        records::SharedState::updateXinxi([](records::Xinxi &x) { x.项目覆盖字段 = {"姓名", "电话", "数量", "密码"}; });
        // Inserted directly and not imported, so A1 has no 添加人, and a later check relies on that
        // null.
        m_db.insert(QStringLiteral("insert into item (编号,姓名,部门,数量) values (?,?,?,?)"),
                    {QStringLiteral("A1"), QStringLiteral("旧名"), QStringLiteral("旧部门"), qint64(1)});
    }
    void cleanup()
    {
        // Clock source and dialogs are set for the whole process, so both are taken back before
        // the folder goes.
        store::Clock::setSource({});
        desktop::Dialogs::install(nullptr);
        m_work.reset();
    }

    void dialogOpens()
    {
        items::WinAddUpdtItems dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Tessera_ 从xls添加或修改项目"));
        QCOMPARE(dialog.findChild<QLabel *>("lbITEMBIAOSHI_3")->text(), QStringLiteral("编号"));
        // A field name is shown as it is, never read as markup.
        QCOMPARE(dialog.findChild<QLabel *>("lbITEMBIAOSHI_3")->textFormat(), Qt::PlainText);
        QStringList boxes;
        // Looks inside the panel only, since cbAll and cbOnlyAdd are check boxes of the same
        // dialog.
        for (QCheckBox *box : dialog.findChild<QWidget *>("PnlCBJibenLabels")->findChildren<QCheckBox *>()) {
            QVERIFY(box->isChecked());
            boxes << box->text();
        }
        QCOMPARE(boxes, (QStringList{"姓名", "电话", "数量", "密码"}));
        dialog.findChild<QCheckBox *>("cbAll")->setChecked(false);
        for (QCheckBox *box : dialog.findChild<QWidget *>("PnlCBJibenLabels")->findChildren<QCheckBox *>())
            QVERIFY(!box->isChecked());
        // Nothing checked and not add-only: refused before any file is asked for.
        m_dialogs->paths.enqueue(QStringLiteral("never.xlsx"));
        click(&dialog, "btBrowserMoban");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("请选择项目覆盖字段！"));
        // The queued path is still there, so no file dialog has taken it.
        QCOMPARE(m_dialogs->paths.size(), 1);
        click(&dialog, "btAdd");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("请选择项目覆盖字段！"));
        // Add-only needs no cover field, but a workbook.
        dialog.findChild<QCheckBox *>("cbOnlyAdd")->setChecked(true);
        click(&dialog, "btAdd");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("请先浏览项目表.xlsx，读取要添加或更改的项目。"));
    }

    void identifierMayNotBeCovered()
    {
        // Set before the dialog is made, which builds its check boxes from these fields. The
        // refusal must come before a file is asked for, so no path is queued.
        records::SharedState::updateXinxi([](records::Xinxi &x) { x.项目覆盖字段 = {"姓名", "编号"}; });
        items::WinAddUpdtItems dialog;
        click(&dialog, "btBrowserMoban");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("标识[编号]不能是项目覆盖字段！"));
    }

    void coverFieldsUpdateAndAllHeadingsInsert()
    {
        // The blanks around A1 must be trimmed for it to match the stored row, or this would count
        // as two additions. 数量 and 密码 stay checked although the workbook has no such headings,
        // which must not stop the import.
        runImport(workbook({{"编号", "姓名", "部门"}, {" A1 ", "新名", "新部门"}, {"A2", "王五", "财务"}}), false,
                  {"电话"});
        QCOMPARE(m_dialogs->last().title, QStringLiteral("添加或更新项目"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("共计成功更新1条、添加1条项目。"));
        const QVariantMap a1 = item(QStringLiteral("A1"));
        QCOMPARE(a1.value("姓名").toString(), QStringLiteral("新名"));
        QCOMPARE(a1.value("部门").toString(), QStringLiteral("旧部门")); // not a cover field
        QCOMPARE(a1.value("修改人").toString(), QStringLiteral("guanli"));
        QCOMPARE(a1.value("修改时间").toString(), QStringLiteral("2025-03-04 05:06:07"));
        // The update fills 修改人 and leaves 添加人 empty, and the insert of A2 does the reverse.
        QVERIFY(a1.value("添加人").isNull());
        const QVariantMap a2 = item(QStringLiteral("A2"));
        QCOMPARE(a2.value("姓名").toString(), QStringLiteral("王五"));
        QCOMPARE(a2.value("部门").toString(), QStringLiteral("财务"));
        QCOMPARE(a2.value("添加人").toString(), QStringLiteral("guanli"));
        QVERIFY(a2.value("修改人").isNull());
        const store::Rows event = m_db.select(
            QStringLiteral("select description, jsrecord, level from AlarmInfo where alarmname = '添加或更新项目'"));
        // The column names plus one event: the import is logged once as a whole, not once per row.
        QCOMPARE(event.size(), 2);
        QCOMPARE(event.at(1).at(0).toString(), QStringLiteral("用户(guanli)从xlsx"));
        QCOMPARE(event.at(1).at(1).toString(), QStringLiteral("共计成功更新1条、添加1条项目。"));
        QCOMPARE(event.at(1).at(2).toString(), QStringLiteral("2"));
    }

    void addOnlyAddsExistingAgain()
    {
        // Add-only does not look for existing items, so A1 goes in a second time and the stored
        // row keeps its old name.
        runImport(workbook({{"编号", "姓名"}, {"A1", "甲"}}), true);
        QCOMPARE(m_dialogs->last().text, QStringLiteral("共计成功更新0条、添加1条项目。"));
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from item where 编号 = 'A1'")), 2);
        QCOMPARE(item(QStringLiteral("A1")).value("姓名").toString(), QStringLiteral("旧名"));
    }

    void extraHeadingStopsOnlyTheInserts()
    {
        // 籍贯 is no column of the table. The update of A1 needs only 姓名 and goes through, while the
        // insert of A3 would need all three headings and is dropped.
        runImport(workbook({{"编号", "姓名", "籍贯"}, {"A1", "新名", "某地"}, {"A3", "赵六", "某地"}}));
        QVERIFY(m_dialogs->last().text.startsWith(QStringLiteral("共计成功更新1条、添加0条项目。")));
        QVERIFY(m_dialogs->last().text.contains(QStringLiteral("籍贯")));
        QCOMPARE(item(QStringLiteral("A1")).value("姓名").toString(), QStringLiteral("新名"));
        QVERIFY(item(QStringLiteral("A3")).isEmpty());
        // The event holds the count line alone, without the heading that the dialog's message adds
        // to it.
        QCOMPARE(count(m_db, QStringLiteral(
                                 "select count(*) from AlarmInfo where jsrecord = '共计成功更新1条、添加0条项目。'")),
                 1);
    }

    void duplicateNewIdentifiersAreBothAdded()
    {
        // Rows are matched against the table and not against each other, so both B1 rows are new.
        // Empty text, None and NaN count as no identifier, and those rows are left out: 1 stored +
        // 2 added = 3.
        runImport(workbook({{"编号", "姓名"}, {"B1", "一"}, {"B1", "二"}, {"", "空"}, {"None", "无"}, {"NaN", "非"}}));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("共计成功更新0条、添加2条项目。"));
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from item where 编号 = 'B1'")), 2);
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from item")), 3);
    }

    void numbersAndPasswords()
    {
        // 3.0 written as a number cell reads and stores as "3"; passwords are digested.
        const QString path = m_work->file(QStringLiteral("数字.xlsx"));
        // Written with libxlsxwriter directly, because workbook() takes texts and this test needs
        // real number cells.
        lxw_workbook *book = workbook_new(QFile::encodeName(path).constData());
        lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
        worksheet_write_string(sheet, 0, 0, "编号", nullptr);
        worksheet_write_string(sheet, 0, 1, "姓名", nullptr);
        worksheet_write_string(sheet, 0, 2, "密码", nullptr);
        worksheet_write_number(sheet, 1, 0, 3.0, nullptr);
        worksheet_write_number(sheet, 1, 1, 2.5, nullptr);
        worksheet_write_string(sheet, 1, 2, "秘密123", nullptr);
        // Closing writes the file and frees the book, so neither book nor sheet may be used
        // afterwards.
        QCOMPARE(workbook_close(book), LXW_NO_ERROR);
        runImport(path);
        const QVariantMap three = item(QStringLiteral("3"));
        QCOMPARE(three.value("编号").toString(), QStringLiteral("3"));
        QCOMPARE(three.value("姓名").toString(), QStringLiteral("2.5"));
        QCOMPARE(three.value("密码").toString(), records::passwordDigest(QStringLiteral("秘密123")));
        // A second import of the same workbook updates that item.
        runImport(path);
        // One update shows that the identifier read from the number cell equals the stored one. If
        // either side were 3.0, this would add a second item.
        QCOMPARE(m_dialogs->last().text, QStringLiteral("共计成功更新1条、添加0条项目。"));
    }

    void importUnderAHeldLockSaysBusy()
    {
        // One dialog serves both tries, as runImport() would make a new one and lose the rows
        // already read.
        items::WinAddUpdtItems dialog;
        m_dialogs->paths.enqueue(workbook({{"编号", "姓名"}, {"A1", "新名"}, {"A2", "王五"}}));
        click(&dialog, "btBrowserMoban");
        m_dialogs->answers.enqueue(true);
        {
            testing::HeldLock lock;
            // Checked because without the lock the click would simply import, and the messages
            // below would be wrong for another reason.
            QVERIFY(lock.held());
            click(&dialog, "btAdd");
        }
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        QCOMPARE(m_dialogs->last().text,
                 QStringLiteral("添加或更新项目失败，没有项目被添加或更新。数据库正忙或无法读取，请稍后重试。"));
        QCOMPARE(item(QStringLiteral("A1")).value("姓名").toString(), QStringLiteral("旧名"));
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from item")), 1);
        // The event log stays empty too: nothing was imported, so there is nothing to report.
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from AlarmInfo")), 0);
        // The rows stay read: once the database is free the same import goes through.
        m_dialogs->answers.enqueue(true);
        click(&dialog, "btAdd");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("共计成功更新1条、添加1条项目。"));

        // The import itself says busy, never "unknown headings, 0 added".
        items::ImportOptions options;
        // Calls importRows() without the dialog, to see the status itself. The lock taken below
        // lasts until the end of the test.
        options.table = QStringLiteral("item");
        options.identifier = QStringLiteral("编号");
        testing::HeldLock lock;
        const items::ImportResult result =
            items::importRows(m_db, items::ImportSheet{{"编号", "姓名"}, {{"A3", "三"}}}, options);
        QCOMPARE(result.status, store::Status::Busy);
        // When the table's columns cannot be read, each heading could look unknown, so a busy
        // database must not fill this list.
        QVERIFY(result.unknownHeadings.isEmpty());
    }

    void oneFailureKeepsNothing()
    {
        // The second batch fails: the first one's updates are not kept either, and no count is
        // reported for rows that were never committed.
        QVERIFY(testing::refuseRows(m_db, QStringLiteral("item"), QStringLiteral("INSERT"),
                                    QStringLiteral("NEW.编号 = 'BAD'")));
        // A1 is an update and A5 a valid addition, and both would stay if each batch were
        // committed alone. BAD is refused, so the table must fall back to its one old row.
        runImport(workbook({{"编号", "姓名"}, {"A1", "新名"}, {"A5", "五"}, {"BAD", "坏"}}));
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        QVERIFY(m_dialogs->last().text.startsWith(QStringLiteral("添加或更新项目失败，没有项目被添加或更新。")));
        QCOMPARE(item(QStringLiteral("A1")).value("姓名").toString(), QStringLiteral("旧名"));
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from item")), 1);
    }

    void killedImportLeavesTheTableAsItWas()
    {
        // Enough rows that the import's changes reach the file before it is killed.
        store::Batch existing;
        items::ImportSheet sheet{{"编号", "姓名"}, {}};
        // 600 characters of three bytes each in UTF-8, over 3000 rows, make about 5.4 MB of
        // changed names.
        const QString longName(600, QChar(0x540D));
        for (int i = 0; i < 3000; ++i) {
            existing.append({QStringLiteral("K%1").arg(i), QStringLiteral("原%1").arg(i)});
            sheet.rows.append({QStringLiteral("K%1").arg(i), longName});
        }
        // The one row to be added. It must not be found after the kill.
        sheet.rows.append({QStringLiteral("NEW"), QStringLiteral("新")});
        QCOMPARE(m_db.insertmany(QStringLiteral("insert into item (编号,姓名) values (?,?)"), existing), 3000);
        items::ImportOptions options;
        options.table = QStringLiteral("item");
        options.identifier = QStringLiteral("编号");
        options.coverFields = QStringList{QStringLiteral("姓名")};
        options.userName = QStringLiteral("guanli");
        options.time = store::nowText();
        const store::DBHelper db = m_db;
        // Nothing after killHere() may run, neither a commit nor a rollback, so the database is
        // left with the import half done.
        const bool killed = testing::runAndKill([&](const std::function<void()> &killHere) {
            // Killed after every update ran and before the additions.
            items::importRows(db, sheet, options, [&](const QString &stage) {
                if (stage == QStringLiteral("adding"))
                    killHere();
            });
        });
        QVERIFY(killed);
        // The file keeps the undo journal of the killed import; a server undid it when the
        // connection went.
        QVERIFY(m_db.onServer() || QFileInfo(QStringLiteral("lib/dagldb.db-journal")).size() > 0);
        // SQLite rolls a leftover journal back when the file is next read, so the size check above
        // has to come before this line and the queries below.
        QCOMPARE(store::checkDatabase(store::DBHelper::defaultFile()).kind, store::DatabaseState::Ready);
        // The 3000 rows plus A1 from init(), without the row NEW.
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from item")), 3001);
        // Finds a surviving update by its 修改人 stamp and a surviving addition by its name.
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from item where 修改人 is not null or 姓名 = '新'")), 0);
        QCOMPARE(m_db.selecttop(QStringLiteral("select 姓名 from item where 编号 = 'K2999'")).toString(),
                 QStringLiteral("原2999"));
    }

    void concurrentImportsMakeNoDuplicates()
    {
        // Two imports of the same workbook at once: the second waits for the first and then finds
        // its rows, so it updates them instead of adding them again.
        items::ImportSheet sheet{{"编号", "姓名"}, {}};
        for (int i = 0; i < 50; ++i)
            sheet.rows.append({QStringLiteral("C%1").arg(i), QStringLiteral("并发%1").arg(i)});
        items::ImportOptions options;
        options.table = QStringLiteral("item");
        options.identifier = QStringLiteral("编号");
        options.coverFields = QStringList{QStringLiteral("姓名")};
        options.userName = QStringLiteral("guanli");
        options.time = store::nowText();
        const store::DBHelper db = m_db;
        // Written by the other thread, so it may be read only after join().
        items::ImportResult second;
        std::thread other;
        const items::ImportResult first = items::importRows(db, sheet, options, [&](const QString &stage) {
            // Acts only at the stage where matching is done. The joinable() test keeps a further
            // call from assigning over a thread that was already started, which would end the
            // program.
            if (stage != QStringLiteral("adding") || other.joinable())
                return;
            // The first has matched and is about to add: the second starts now.
            other = std::thread([&] { second = items::importRows(db, sheet, options); });
            // Holds the first import open long enough for the second to start and run into it.
            // Without the pause the first might finish before the two ever meet.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
        // Fails if the stage was never reported, in which case no second import ran.
        QVERIFY(other.joinable());
        // Comes before the comparisons, because a failed one returns from the test, and destroying
        // a thread that is not joined ends the program.
        other.join();
        QCOMPARE(first.status, store::Status::Ok);
        QCOMPARE(second.status, store::Status::Ok);
        QCOMPARE(first.added, 50);
        QCOMPARE(second.updated, 50);
        // Had the second matched its rows before the first committed, it would have found none of
        // the 50 and added them again.
        QCOMPARE(second.added, 0);
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from item where 编号 like 'C%'")), 50);
        // As many different identifiers as rows means that none occurs twice, A1 included.
        QCOMPARE(count(m_db, QStringLiteral("select count(distinct 编号) from item")),
                 count(m_db, QStringLiteral("select count(*) from item")));
    }

    void systemColumnsAreNeverTaken()
    {
        // The forged values come with an update, A1, and with an addition, A7, because the two
        // take their columns from different lists: the cover fields and the headings.
        runImport(workbook({{"编号", "姓名", "id", "添加人", "添加时间", "修改人", "修改时间", "审核人", "审核时间"},
                            {"A1", "新名", "1", "forged", "2000-01-01 00:00:00", "forged", "2000-01-01 00:00:00",
                             "forged", "2000-01-01 00:00:00"},
                            {"A7", "七", "99", "forged", "2000-01-01 00:00:00", "forged", "2000-01-01 00:00:00",
                             "forged", "2000-01-01 00:00:00"}}));
        // These headings are named in the message but, unlike an unknown one, do not stop the
        // additions.
        QCOMPARE(m_dialogs->last().text,
                 QStringLiteral("共计成功更新1条、添加1条项目。\n表格中的以下标题是系统自动填写的字段，已忽略："
                                "id、添加人、添加时间、修改人、修改时间、审核人、审核时间"));
        const QVariantMap a7 = item(QStringLiteral("A7"));
        QCOMPARE(a7.value("姓名").toString(), QStringLiteral("七"));
        // The database numbers the row itself, and a 99 here would mean that the sheet's value was
        // taken.
        QVERIFY(a7.value("id").toLongLong() != 99);
        QCOMPARE(a7.value("添加人").toString(), QStringLiteral("guanli"));
        QCOMPARE(a7.value("添加时间").toString(), QStringLiteral("2025-03-04 05:06:07"));
        QVERIFY(a7.value("修改人").isNull());
        QVERIFY(a7.value("审核人").isNull());
        const QVariantMap a1 = item(QStringLiteral("A1"));
        QCOMPARE(a1.value("姓名").toString(), QStringLiteral("新名"));
        QCOMPARE(a1.value("修改人").toString(), QStringLiteral("guanli"));
        QVERIFY(a1.value("审核时间").isNull());
    }

    void emptyNumberCellsAreNull()
    {
        // An empty cell of a numeric field means "no value": NULL, which no comparison matches.
        runImport(workbook({{"编号", "数量", "电话"}, {"A1", "", ""}, {"A8", " ", ""}, {"A9", "7", ""}}));
        // A8 has a blank in its number cell, which must count as empty just like the empty text of
        // A1.
        QCOMPARE(m_dialogs->last().text, QStringLiteral("共计成功更新1条、添加2条项目。"));
        // These are A1 and A8. A1 held 1 before, so its empty cell has replaced the number with
        // NULL and was not skipped.
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from item where typeof(数量) = 'null'")), 2);
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from item where 数量 > 5")), 1);
        // In SQL, NULL != 7 is not true, so neither A1 nor A8 is counted. Stored as empty text,
        // both would be.
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from item where 数量 != 7")), 0);
        // Text fields keep the empty text.
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from item where 电话 = ''")), 3);
    }

    // A text in a number field: the file keeps it as text; a server's number column cannot, and the
    // import says which cell before anything is written.
    void textInANumberField()
    {
        // Only 约7 is no number here. The blanks around 8 and the form 7.0 are both accepted, as
        // the last import below shows.
        runImport(workbook({{"编号", "数量"}, {"A1", " 8 "}, {"A8", "约7"}, {"A9", "7.0"}}));
        // SQLite keeps a text it cannot convert even in an integer column, so there the import
        // succeeds and the test ends early. The rest applies to a server.
        if (!m_db.onServer()) {
            QCOMPARE(m_dialogs->last().text, QStringLiteral("共计成功更新1条、添加2条项目。"));
            QCOMPARE(m_db.selecttop(QStringLiteral("select 数量 from item where 编号 = 'A8'")).toString(),
                     QStringLiteral("约7"));
            return;
        }
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        QCOMPARE(
            m_dialogs->last().text,
            QStringLiteral("添加或更新项目失败，没有项目被添加或更新。标识为[A8]的行中，[数量]的内容[约7]不是数字，"
                           "数据库服务器上的数值字段不能保存。"));
        // A9 had a valid number but is refused along with A8, and A1 keeps its 1.
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from item")), 1);
        QCOMPARE(item(QStringLiteral("A1")).value("数量").toLongLong(), 1);
        // Numbers as a workbook writes them go in.
        runImport(workbook({{"编号", "数量"}, {"A1", " 8 "}, {"A9", "7.0"}}));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("共计成功更新1条、添加1条项目。"));
        // 8 is A1 and 7 is A9, so both are stored as numbers, without the blanks or the decimal
        // part mattering.
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from item where 数量 = 8 or 数量 = 7")), 2);
    }

    void refusedWorkbooks_data()
    {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QString>("message");
        QTest::newRow("headings only") << QList<QStringList>{{"编号", "姓名"}} << "您选择的项目.xlsx文件没有项目。";
        QTest::newRow("no identifier heading")
            << QList<QStringList>{{"姓名"}, {"甲"}} << "您选择的文件中不存在标识[编号]字段，不能添加或更新项目。";
        // A single blank counts as an empty identifier, just like the empty text.
        QTest::newRow("identifiers all empty") << QList<QStringList>{{"编号", "姓名"}, {" ", "甲"}, {"", "乙"}}
                                               << "您选择的文件中有效(标识值不为空)项目信息数量为0。";
    }
    void refusedWorkbooks()
    {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QString, message);
        items::WinAddUpdtItems dialog;
        m_dialogs->paths.enqueue(workbook(rows));
        click(&dialog, "btBrowserMoban");
        QCOMPARE(m_dialogs->last().text, message);
        // A refused read leaves no rows in the grid, so pressing btAdd afterwards has nothing to
        // write. No answer is queued for it either.
        QCOMPARE(dialog.findChild<QTableView *>("dataGrid5")->model()->rowCount(), 0);
        click(&dialog, "btAdd");
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from item")), 1);
    }

    void readShowsTheRowsTaken()
    {
        items::WinAddUpdtItems dialog;
        // The middle row has no identifier and is left out, so 2 of the 3 rows are reported and
        // shown.
        m_dialogs->paths.enqueue(workbook({{"编号", "姓名"}, {"C1", "None"}, {"", "x"}, {"C2", "y"}}));
        click(&dialog, "btBrowserMoban");
        QCOMPARE(m_dialogs->last().title, QStringLiteral("读取xlsx中项目"));
        QCOMPARE(
            m_dialogs->last().text,
            QStringLiteral("从项目.xlsx中共读取(2)条有效(标识值不为空)的项目信息。可点击按钮，开始添加或更改项目。"));
        QCOMPARE(dialog.findChild<QLabel *>("lbNumItems")->text(), QStringLiteral("2"));
        const QAbstractItemModel *model = dialog.findChild<QTableView *>("dataGrid5")->model();
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->index(0, 1).data().toString(), QString()); // "None" shows empty
        // No at the question stops with nothing written.
        m_dialogs->answers.enqueue(false);
        click(&dialog, "btAdd");
        QCOMPARE(count(m_db, QStringLiteral("select count(*) from item")), 1);
    }

    void unreadableWorkbook()
    {
        const QString path = m_work->file(QStringLiteral("截断.xlsx"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Begins with the signature of a ZIP archive, which an .xlsx file is, but no archive
        // follows.
        file.write(QByteArray("PK\x03\x04", 4) + QByteArray(100, 'x'));
        // Closed here so that the bytes are on disk before the dialog opens the same path.
        file.close();
        items::WinAddUpdtItems dialog;
        m_dialogs->paths.enqueue(path);
        click(&dialog, "btBrowserMoban");
        QCOMPARE(m_dialogs->last().kind, QStringLiteral("critical"));
        // Only the beginning is fixed, as the reason for the failure follows it.
        QVERIFY(m_dialogs->last().text.startsWith(QStringLiteral("无法读取您选择的表格文件：")));
    }

    void missingTablesAreNamed()
    {
        // The item table itself stays, but without the rows of itemlbs its identifier is no longer
        // known.
        m_db.update(QStringLiteral("delete from itemlbs"));
        items::WinAddUpdtItems dialog;
        m_dialogs->paths.enqueue(workbook({{"编号"}, {"A9"}}));
        click(&dialog, "btBrowserMoban");
        QCOMPARE(m_dialogs->last().text, QStringLiteral("没有项目表或项目表没有[标识]字段，不能添加或更新项目。"));
        // init() creates no volume table, so the volume import has to stop at its own check.
        QVERIFY(!items::importVolumes(nullptr));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("没有卷库表或卷库表没有[标识]字段，不能添加或更新卷库。"));
        QCOMPARE(m_dialogs->paths.size(), 1); // no file was asked for
    }

    void volumeImport()
    {
        // Four property rows reach just as far as 标识, the fourth property, which marks 案卷号 as the
        // identifier.
        QCOMPARE(
            items::createTable(m_db, items::TableKind::Anjuan,
                               fieldTemplate({{"案卷号", "字符", "20", "标识"}, {"题名", "字符"}, {"密码", "字符"}}, 4),
                               QStringLiteral("admin"))
                .status,
            items::CreateResult::Created);
        m_db.insert(QStringLiteral("insert into anjuan (案卷号,题名) values (?,?)"),
                    {QStringLiteral("V1"), QStringLiteral("旧")});
        // The third row has no identifier, so the question must speak of 2 volumes.
        m_dialogs->paths.enqueue(
            workbook({{"案卷号", "题名", "密码"}, {"V1", "新", "p"}, {"V2", "二", "q"}, {"", "x", ""}}));
        // The volume import asks for the file and then puts one question, so one path and one
        // answer are enough.
        m_dialogs->answers.enqueue(true);
        QVERIFY(items::importVolumes(nullptr));
        // The question is the first dialog shown, and last() would already be the closing message.
        QCOMPARE(m_dialogs->shown.at(0).text,
                 QStringLiteral("从卷库模板.xlsx中共读取(2)条卷库信息，如果标识[案卷号]"
                                "已存在则更新现有卷库，否则添加新卷库。确定要添加或更新卷库吗?"));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("共计成功更新1条卷库、添加1条卷库。"));
        QCOMPARE(m_db.selecttop(QStringLiteral("select 题名 from anjuan where 案卷号 = 'V1'")).toString(),
                 QStringLiteral("新"));
        // No digesting in volumes.
        QCOMPARE(m_db.selecttop(QStringLiteral("select 密码 from anjuan where 案卷号 = 'V2'")).toString(),
                 QStringLiteral("q"));
        // One event at level 2 for the whole import, as with items.
        QCOMPARE(count(m_db, QStringLiteral(
                                 "select count(*) from AlarmInfo where alarmname = '添加或更新卷库' and level = '2'")),
                 1);

        // Missing identifier heading.
        m_dialogs->paths.enqueue(workbook({{"题名"}, {"x"}}));
        // No answer is queued, since the refusal must come before the question.
        QVERIFY(!items::importVolumes(nullptr));
        QCOMPARE(m_dialogs->last().text, QStringLiteral("您选择的文件中不存在标识字段[案卷号]，不能添加或更新卷库。"));
    }
};

// Runs the slots under a QApplication, which the import dialog needs.
QTEST_MAIN(TestImport)
#include "tst_import.moc"
