/*
 * Tests how a template is filled from a single database record and exported as a PDF with a .docx
 * beside it. The planning tests call planOneRecord, then hand its plan to fillOneRecord for the
 * same document, so labels are checked before anything is replaced. The export tests run
 * exportOneRecord in a temporary working directory with a database, templates under static/ and
 * scripted dialogs in place of real ones. Paths for the save dialog must be queued before the
 * export starts; an empty queue acts as a cancelled dialog. The installed dialogs and the
 * converter program are process-wide, so tests put them back.
 */
#include "DocxFixtures.h"
#include "ExternalTools.h"
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "documents/OneRecordReport.h"
#include "formats/docx/Docx.h"
#include "formats/docx/OfficeConverter.h"
#include "people/InitialAccounts.h"
#include "records/GlobalSetting.h"
#include "store/DBHelper.h"

#include <QDir>
#include <QImage>
#include <QtTest>

using namespace documents;
namespace db = docxfixtures;

// Lets RecordKind be stored in a QVariant, which is how the data table of refusals() carries its
// "kind" column to QFETCH.
Q_DECLARE_METATYPE(documents::RecordKind)

namespace {

// The null 电话 lets plansLabels tell a known column without a value (empty text) from an unknown
// one (faulty). The picture path is relative and is completed by the folder given to
// fillOneRecord.
Record reader()
{
    return {{QStringLiteral("id"), qint64(2)},
            {QStringLiteral("姓名"), QStringLiteral("王芳")},
            {QStringLiteral("部门"), QStringLiteral("档案室")},
            {QStringLiteral("电话"), QVariant()},
            {QStringLiteral("图片"), QStringLiteral("userimgs/wangfang.png")}};
}

// Writes the body as a .docx and opens it again. The temporary directory is deleted on return, so
// the returned document must work without its file. A failure aborts through qFatal, because
// QVERIFY returns without a value and does not fit a function that returns a document.
formats::docx::Document templateOf(const QString &body)
{
    db::Spec spec;
    spec.body = body;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.docx"));
    formats::docx::Document doc;
    if (!db::write(path, spec) || !doc.open(path))
        qFatal("template not written");
    return doc;
}

// Creates the parent folders first, as QImage::save does not. The 90 × 120 size matters:
// fillsRecord derives its expected height from this 3:4 proportion.
void writePhoto(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QImage photo(90, 120, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    photo.save(path, "PNG");
}

} // namespace

class TestOneRecord : public QObject {
    Q_OBJECT

private slots:
    // "texts" holds the planned values in label order, "pictures" the number of usable picture
    // labels, and "faulty" the rejected labels exactly as typed, brackets included.
    void plansLabels_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("pictures");
        QTest::addColumn<QStringList>("faulty");
        QTest::newRow("columns") << QStringLiteral("[姓名][部门][电话]{图片,2.5,0}")
                                 << QStringList{QStringLiteral("王芳"), QStringLiteral("档案室"), QString()} << 1
                                 << QStringList{};
        // One faulty label does not stop the planning of the others: [姓名] still yields its value.
        QTest::newRow("unknown column") << QStringLiteral("[姓名][籍贯]") << QStringList{QStringLiteral("王芳")} << 0
                                        << QStringList{QStringLiteral("[籍贯]")};
        // The digit counts as part of the column name, and the record has no column 姓名1.
        QTest::newRow("slot labels of the report window")
            << QStringLiteral("[姓名1]") << QStringList{} << 0 << QStringList{QStringLiteral("[姓名1]")};
        // A picture label needs both sizes after the column name; with none or one it is faulty,
        // even though the column exists.
        QTest::newRow("picture without sizes") << QStringLiteral("{图片}{图片,2}") << QStringList{} << 0
                                               << QStringList{QStringLiteral("{图片}"), QStringLiteral("{图片,2}")};
        QTest::newRow("picture of no column")
            << QStringLiteral("{头像,2,3}") << QStringList{} << 0 << QStringList{QStringLiteral("{头像,2,3}")};
        QTest::newRow("sizes that are no numbers")
            << QStringLiteral("{图片,宽,3}") << QStringList{} << 0 << QStringList{QStringLiteral("{图片,宽,3}")};
        // [x] stands in the text twice but is reported once.
        QTest::newRow("each once") << QStringLiteral("[x][姓名][x]") << QStringList{QStringLiteral("王芳")} << 0
                                   << QStringList{QStringLiteral("[x]")};
    }

    void plansLabels()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, texts);
        QFETCH(int, pictures);
        QFETCH(QStringList, faulty);
        // The document is a temporary that is gone after this statement, so the plan is examined
        // without it.
        const OneRecordPlan plan = planOneRecord(templateOf(db::textParagraph(text)), reader());
        QStringList values;
        for (const auto &[label, value] : plan.texts)
            values << value;
        QCOMPARE(values, texts);
        QCOMPARE(plan.pictures.size(), pictures);
        QCOMPARE(plan.faulty, faulty);
    }

    // The quotes around each label keep the commas inside {头像,2,3} apart from the comma that
    // separates the labels.
    void faultyMessage()
    {
        QCOMPARE(faultyLabelsMessage({QStringLiteral("[籍贯]"), QStringLiteral("{头像,2,3}")}),
                 QStringLiteral("模板中有不符合规范的字段：['[籍贯]', '{头像,2,3}']"));
    }

    // Text in place with its formatting, the picture at its size; a picture that cannot be read
    // leaves its label removed.
    void fillsRecord()
    {
        QTemporaryDir folder;
        writePhoto(folder.filePath(QStringLiteral("userimgs/wangfang.png")));
        // The label [姓名] is split over a bold and a plain run. The replaced text must end up whole
        // in the first run and keep its bold, which the last XML check of this part looks for.
        formats::docx::Document doc =
            templateOf(db::paragraph(db::run(QStringLiteral("姓名：[姓"), QStringLiteral("<w:b/>")) +
                                     db::run(QStringLiteral("名]"))) +
                       db::table({{db::textParagraph(QStringLiteral("照片{图片,3,0}")),
                                   db::textParagraph(QStringLiteral("{图片,0,0}"))}}));
        Record record = reader();
        const OneRecordPlan plan = planOneRecord(doc, record);
        QVERIFY(plan.faulty.isEmpty());
        fillOneRecord(doc, plan, folder.path() + QLatin1Char('/'));
        QCOMPARE(doc.paragraphTexts(), (QStringList{QStringLiteral("姓名：王芳"), QStringLiteral("照片"), QString()}));
        // Two picture labels give one drawing: {图片,0,0} is removed without inserting anything. The
        // sizes below are in EMU at 360000 per centimetre, so 3 cm is 1080000 and 3 × 120 / 90 = 4
        // cm is 1440000.
        QCOMPARE(doc.drawingCount(), 1);
        // 3 cm wide, 4 cm high in proportion to the 90 × 120 picture.
        QVERIFY(doc.documentXml().contains("cx=\"1080000\" cy=\"1440000\""));
        QVERIFY(doc.documentXml().contains("<w:b/></w:rPr><w:t xml:space=\"preserve\">姓名：王芳</w:t>"));

        formats::docx::Document missing = templateOf(db::textParagraph(QStringLiteral("[姓名]{图片,3,0}")));
        record[QStringLiteral("图片")] = QStringLiteral("userimgs/none.png");
        // The plan is made again because it carries values taken from the record, and the picture
        // path has just changed to a file that does not exist.
        fillOneRecord(missing, planOneRecord(missing, record), folder.path() + QLatin1Char('/'));
        QCOMPARE(missing.paragraphText(0), QStringLiteral("王芳"));
        QCOMPARE(missing.drawingCount(), 0);
    }

    // The order of the checks shows in the rows: an empty id is refused although the template
    // exists. Id 2 stands for the second account that refusals() adds, and id 99 for nobody.
    void refusals_data()
    {
        QTest::addColumn<documents::RecordKind>("kind");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<QString>("message");
        QTest::newRow("no user selected")
            << RecordKind::User << QString() << QStringLiteral("user.docx") << QStringLiteral("请选择用户。");
        QTest::newRow("no item selected")
            << RecordKind::Item << QString() << QStringLiteral("user.docx") << QStringLiteral("请选择项目。");
        QTest::newRow("user template unset")
            << RecordKind::User << QStringLiteral("2") << QString() << QStringLiteral("用户报表模板不存在！");
        // No item is stored in this test, so the expected message also shows that the template is
        // checked before the record is looked up.
        QTest::newRow("item template missing") << RecordKind::Item << QStringLiteral("1") << QStringLiteral("none.docx")
                                               << QStringLiteral("项目报表模板不存在！");
        QTest::newRow("user gone") << RecordKind::User << QStringLiteral("99") << QStringLiteral("user.docx")
                                   << QStringLiteral("所选用户已不存在。");
        QTest::newRow("faulty template") << RecordKind::User << QStringLiteral("2") << QStringLiteral("faulty.docx")
                                         << QStringLiteral("模板中有不符合规范的字段：['[籍贯]']");
        // Everything is in order here, but no path is queued, so the save dialog comes back
        // cancelled.
        QTest::newRow("cancelled") << RecordKind::User << QStringLiteral("2") << QStringLiteral("user.docx")
                                   << QStringLiteral("已取消输出用户报表。");
    }

    // Each refusal shows its message and writes no file.
    void refusals()
    {
        QFETCH(documents::RecordKind, kind);
        QFETCH(QString, id);
        QFETCH(QString, templateName);
        QFETCH(QString, message);
        // Declared before the database helper, so it is destroyed after it.
        testing::TestWorkDir work;
        QVERIFY(work.ok());
        auto *dialogs = testing::ScriptedDialogs::install();
        store::DBHelper db;
        QVERIFY(people::InitialAccounts::addUser(db, QStringLiteral("admin2"), QStringLiteral("管理员"), 2,
                                                 QStringLiteral("pass-2")));
        QVERIFY(people::InitialAccounts::addUser(db, QStringLiteral("r0001"), QStringLiteral("王芳"), 4,
                                                 QStringLiteral("pass-4"), QStringLiteral("档案室")));
        QDir().mkpath(QStringLiteral("static"));
        db::Spec spec;
        spec.body = db::textParagraph(QStringLiteral("[姓名]"));
        QVERIFY(db::write(QStringLiteral("static/user.docx"), spec));
        spec.body = db::textParagraph(QStringLiteral("[姓名][籍贯]"));
        QVERIFY(db::write(QStringLiteral("static/faulty.docx"), spec));

        QVERIFY(exportOneRecord(nullptr, kind, id, templateName, db).isEmpty());
        // Holds for the cancelled row too: giving up in the save dialog is reported with the same
        // kind of message as an error.
        QCOMPARE(dialogs->last().kind, QStringLiteral("critical"));
        QCOMPARE(dialogs->last().text, message);
        QCOMPARE(QDir::current().entryList({QStringLiteral("*.pdf")}, QDir::Files), QStringList{});
        desktop::Dialogs::install(nullptr);
    }

    // The selected demo reader printed as a one-record PDF, with the .docx beside it.
    void printsSelectedReader()
    {
        testing::TestWorkDir work;
        QVERIFY(work.ok());
        auto *dialogs = testing::ScriptedDialogs::install();
        store::DBHelper db;
        QVERIFY(people::InitialAccounts::addUser(db, QStringLiteral("r0001"), QStringLiteral("王芳"), 4,
                                                 QStringLiteral("pass-4"), QStringLiteral("档案室")));
        // The update has no where clause, so a count of 1 also confirms that this reader is the
        // sole user in the table.
        QVERIFY(db.update2(QStringLiteral("update users set 图片 = ?, 电话 = ?"),
                           {QStringLiteral("userimgs/r0001.png"), QStringLiteral("13800001111")}) == 1);
        // The column says userimgs/r0001.png while the file lies under static/, so the drawing
        // expected at the end proves that the export resolves the path against static/.
        writePhoto(QStringLiteral("static/userimgs/r0001.png"));
        db::Spec spec;
        spec.body = db::textParagraph(QStringLiteral("读者证")) +
                    db::table({{db::textParagraph(QStringLiteral("姓名：[姓名]")),
                                db::textParagraph(QStringLiteral("{图片,2.5,0}"))},
                               {db::textParagraph(QStringLiteral("部门：[部门]")),
                                db::textParagraph(QStringLiteral("电话：[电话]"))}});
        QVERIFY(db::write(QStringLiteral("static/读者证.docx"), spec));
        const QString id = db.selecttop(QStringLiteral("select id from users where 用户名 = 'r0001'")).toString();

        QDir().mkpath(QStringLiteral("out"));
        // Queued without an extension: the export has to add .pdf itself, and the .docx takes the
        // same base name.
        const QString pdf = QDir::current().filePath(QStringLiteral("out/王芳"));
        dialogs->paths.enqueue(pdf);
        QCOMPARE(exportOneRecord(nullptr, RecordKind::User, id, QStringLiteral("读者证.docx"), db),
                 pdf + QStringLiteral(".pdf"));
        QCOMPARE(dialogs->last().kind, QStringLiteral("information"));
        QCOMPARE(dialogs->last().text, QStringLiteral("已生成报表:") + pdf + QStringLiteral(".pdf"));
        QCOMPARE(testing::pdfPageCount(pdf + QStringLiteral(".pdf")), 1);
        const QString text = testing::pdfText(pdf + QStringLiteral(".pdf"));
        for (const QString &shown :
             {QStringLiteral("姓名：王芳"), QStringLiteral("部门：档案室"), QStringLiteral("电话：13800001111")})
            QVERIFY2(text.contains(shown), qPrintable(text));
        formats::docx::Document docx;
        QVERIFY(docx.open(pdf + QStringLiteral(".docx")));
        QCOMPARE(docx.drawingCount(), 1);
        desktop::Dialogs::install(nullptr);
    }

    // An item prints under its identifier field's value; a failed conversion is reported.
    void itemAndConversionFailure()
    {
        testing::TestWorkDir work;
        QVERIFY(work.ok());
        auto *dialogs = testing::ScriptedDialogs::install();
        store::DBHelper db;
        // The first row of this new table gets id 1, the id passed to the export below.
        QVERIFY(db.creatTable(QStringLiteral("create table item (id integer primary key, 档号 text, 题名 text)")) != 0);
        QVERIFY(db.insert(QStringLiteral("insert into item (档号, 题名) values (?, ?)"),
                          {QStringLiteral("WS-2024-001"), QStringLiteral("年度总结")}) == 1);
        records::GlobalSetting::instance().ITEMBIAOSHI = QStringLiteral("档号");
        QDir().mkpath(QStringLiteral("static"));
        db::Spec spec;
        spec.body = db::textParagraph(QStringLiteral("[档号] [题名]"));
        QVERIFY(db::write(QStringLiteral("static/item.docx"), spec));
        // The converter program is a process-wide setting. It is restored right after the export,
        // before the next check, because a failing check would leave the function early.
        const QString program = formats::OfficeConverter::program();
        formats::OfficeConverter::setProgram(QDir::current().filePath(QStringLiteral("no-office")));
        // This path already ends in .pdf, and the .docx must still be called WS-2024-001.docx,
        // with the extension replaced rather than appended.
        dialogs->paths.enqueue(QDir::current().filePath(QStringLiteral("WS-2024-001.pdf")));
        QVERIFY(
            exportOneRecord(nullptr, RecordKind::Item, QStringLiteral("1"), QStringLiteral("item.docx"), db).isEmpty());
        formats::OfficeConverter::setProgram(program);
        QVERIFY(dialogs->last().text.startsWith(QStringLiteral("docx转换pdf错误:")));
        formats::docx::Document docx;
        // The filled .docx outlives the failed conversion, while no PDF is left.
        QVERIFY(docx.open(QStringLiteral("WS-2024-001.docx")));
        QCOMPARE(docx.paragraphText(0), QStringLiteral("WS-2024-001 年度总结"));
        QVERIFY(!QFileInfo::exists(QStringLiteral("WS-2024-001.pdf")));
        desktop::Dialogs::install(nullptr);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included here, after
// the class, for its meta-object to be linked in.
QTEST_MAIN(TestOneRecord)
#include "tst_onerecord.moc"
