/*
 * Checks the Qt dialog service and the file dialogs on real widgets, with Qt's own texts switched
 * to Chinese before the first test. Modal boxes are read by a timer callback that runs inside the
 * box's own event loop and then dismisses it. Save dialogs go through the scripted service with
 * its real dialogs turned on, which records how each one opened and takes typed names from a
 * queue. File dialogs built here are the non-native kind, because their child widgets are looked
 * up and inspected.
 */
#include "desktop/Dialogs.h"
#include "desktop/QtDialogs.h"
#include "desktop/QtTranslation.h"

#include "ScriptedDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// What a message box looked like while it was open.
struct SeenBox {
    Qt::TextFormat format = Qt::AutoText;
    QString text;
    QStringList buttons;
    QString defaultButton;
};

// Runs one box of the real dialog service: the box is read and closed with No/Ok as soon as it opens.
template <typename Show> SeenBox seeBox(Show show)
{
    SeenBox seen;
    // The timer has to be set before show(), which blocks until the box closes; the callback then
    // runs from the box's nested event loop. Capturing seen by reference works because show()
    // returns only after that. If no message box is active, seen keeps its defaults and the
    // caller's comparison fails.
    QTimer::singleShot(0, [&seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.format = box->textFormat();
        seen.text = box->text();
        for (QAbstractButton *button : box->buttons())
            seen.buttons << button->text();
        if (box->defaultButton())
            seen.defaultButton = box->defaultButton()->text();
        // Rejecting acts like Escape, so a question is answered with No and show() can return.
        box->reject();
    });
    show();
    return seen;
}

} // namespace

class TestQtDialogs : public QObject {
    Q_OBJECT

private slots:
    // Must come before any dialog is built, since widgets fetch their translated captions when
    // they are created.
    void initTestCase() { QVERIFY(desktop::installChineseQtTexts()); }

    // The spreadsheet filter keeps its caption and yields the three workbook patterns.
    void spreadsheetFilterListsWorkbooks()
    {
        QTemporaryDir dir;
        // Beside one plain match per pattern, the names probe the edges: D.XLSX needs matching
        // that ignores case, a.xls.bak has a workbook extension only in the middle, and xlsx has
        // no dot.
        for (const char *name : {"a.xls", "b.xlsx", "c.et", "D.XLSX", "notes.txt", "a.xls.bak", "xlsx"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QFileDialog dialog(nullptr, QStringLiteral("打开表格文件"), dir.path(), desktop::kSpreadsheetFilter);
        // A native dialog would have neither the file system model nor the list view that are
        // looked up below.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        QCOMPARE(dialog.nameFilters(), QStringList{desktop::kSpreadsheetFilter});
        QVERIFY(desktop::kSpreadsheetFilter.startsWith(QStringLiteral("表格文件(")));
        auto *model = dialog.findChild<QFileSystemModel *>();
        QVERIFY(model);
        // The caption before the bracket must not reach the model; only the patterns inside it do.
        QCOMPARE(model->nameFilters(), (QStringList{"*.xls", "*.xlsx", "*.et"}));

        // What the dialog offers: the files it lists and lets the user pick.
        dialog.show();
        auto *list = dialog.findChild<QListView *>(QStringLiteral("listView"));
        QVERIFY(list);
        // Files that fail the filter can stay in the model as disabled rows, so a row counts as
        // offered only if it is enabled. Sorting makes the result independent of the view's order;
        // it is case-sensitive, which puts D.XLSX before a.xls.
        const auto offered = [&] {
            QStringList names;
            const QModelIndex root = list->rootIndex();
            for (int r = 0; r < list->model()->rowCount(root); ++r) {
                const QModelIndex index = list->model()->index(r, 0, root);
                if (index.flags().testFlag(Qt::ItemIsEnabled))
                    names << index.data().toString();
            }
            names.sort();
            return names;
        };
        // The model reads the folder in the background, so the list is polled until it is
        // complete.
        QTRY_COMPARE(offered(), (QStringList{"D.XLSX", "a.xls", "b.xlsx", "c.et"}));
    }

    // The real save dialog opens in the proposed folder with the proposed name filled in; where
    // that folder does not exist (the office desktop folder on this machine), in the home folder
    // with the proposed name.
    void saveDialogOpensAtTheProposedFile_data()
    {
        QTest::addColumn<QString>("proposed"); // "{tmp}" stands for an existing folder
        QTest::addColumn<QString>("folder");   // "{home}" for the home folder
        QTest::addColumn<QString>("name");
        QTest::newRow("existing folder") << "{tmp}/会议纪要(合并).pdf"
                                         << "{tmp}"
                                         << "会议纪要(合并).pdf";
        QTest::newRow("missing desktop folder") << "C:/Users/Administrator/Desktop/读者导出表.xlsx"
                                                << "{home}"
                                                << "读者导出表.xlsx";
        // Backslashes must count as separators on every platform: the expected name is a_水印.pdf
        // alone, not the whole string.
        QTest::newRow("backslashes") << "C:\\Users\\Administrator\\Desktop\\a_水印.pdf"
                                     << "{home}"
                                     << "a_水印.pdf";
        // A missing folder leads to the home folder, not to its nearest existing parent, although
        // {tmp} exists here.
        QTest::newRow("missing folder below an existing one") << "{tmp}/none/b.png"
                                                              << "{home}"
                                                              << "b.png";
        // A proposal ending in a slash names only a folder, so the name field must stay empty.
        QTest::newRow("existing folder alone") << "{tmp}/"
                                               << "{tmp}"
                                               << "";
        QTest::newRow("desktop folder alone") << "C:/Users/Administrator/Desktop/"
                                              << "{home}"
                                              << "";
    }
    void saveDialogOpensAtTheProposedFile()
    {
        QFETCH(QString, proposed);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QTemporaryDir tmp;
        // The text is taken by value, so the row's own strings keep their placeholders and can be
        // expanded again for the expected values.
        const auto place = [&](QString text) {
            return text.replace(QStringLiteral("{tmp}"), tmp.path())
                .replace(QStringLiteral("{home}"), QDir::homePath());
        };
        testing::ScriptedDialogs dialogs;
        dialogs.realSaveDialogs = true;
        // No typed name is queued, so the call must return an empty path; what counts is the state
        // recorded when the dialog opened.
        QVERIFY(dialogs.saveFileName(nullptr, QStringLiteral("保存"), place(proposed), QStringLiteral("文件(*.pdf)"))
                    .isEmpty());
        QCOMPARE(dialogs.openedSaveDialogs.size(), 1);
        const auto opened = dialogs.openedSaveDialogs.first();
        QCOMPARE(opened.title, QStringLiteral("保存"));
        QCOMPARE(opened.directory, place(folder));
        QCOMPARE(opened.name, name);
        // With a name, the selected file must be the full path, for example {home}/b.png. Rows
        // without a name have no file to compare.
        if (!name.isEmpty())
            QCOMPARE(opened.selected, place(folder) + QLatin1Char('/') + name);
    }

    // A typed name gets the extension of the dialog's filter unless it ends in it already.
    void typedNameGetsTheExtension_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("no extension") << "pdf文件(*.pdf)"
                                      << "noext"
                                      << "noext.pdf";
        // The extension is appended, never swapped: .v2 is part of the name, so 报表.v2 becomes
        // 报表.v2.xlsx.
        QTest::newRow("another extension") << "Excel文件(*.xlsx)"
                                           << "报表.v2"
                                           << "报表.v2.xlsx";
        // The comparison ignores case; otherwise the result would be 图.PNG.png.
        QTest::newRow("its extension in capitals") << "PNG Images (*.png)"
                                                   << "图.PNG"
                                                   << "图.PNG";
        QTest::newRow("its extension") << "docx(*.docx)"
                                       << "a转DOCX.docx"
                                       << "a转DOCX.docx";
    }
    void typedNameGetsTheExtension()
    {
        QFETCH(QString, filter);
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QTemporaryDir tmp;
        testing::ScriptedDialogs dialogs;
        dialogs.realSaveDialogs = true;
        // The queued entry plays the part of the user's typing and replaces the proposed name.
        // Being relative, it has to end up in the proposed folder, which is why the result is
        // expected under tmp.
        dialogs.paths.enqueue(typed);
        QCOMPARE(
            dialogs.saveFileName(nullptr, QStringLiteral("保存"), tmp.filePath(QStringLiteral("proposed")), filter),
            tmp.filePath(saved));
    }

    // A box left at automatic detection would take this string for markup, hide the tags and try
    // to load the image. All four kinds of box must therefore set the plain format themselves and
    // hand the text on unchanged.
    void boxesShowStoredTextAsText()
    {
        desktop::QtDialogs dialogs;
        const QString stored = QStringLiteral("<b>字段</b><img src=\"x\">");
        for (const auto &show : QList<std::function<void()>>{
                 [&] { dialogs.information(nullptr, QStringLiteral("提示"), stored); },
                 [&] { dialogs.warning(nullptr, QStringLiteral("错误"), stored); },
                 [&] { dialogs.critical(nullptr, QStringLiteral("错误"), stored); },
                 [&] { dialogs.question(nullptr, QStringLiteral("提示"), stored); },
             }) {
            // A fresh reading for each box, so a format left over from the previous one cannot
            // satisfy the check.
            const SeenBox seen = seeBox(show);
            QCOMPARE(seen.format, Qt::PlainText);
            QCOMPARE(seen.text, stored);
        }
        // The statistics report is markup the program built (its values escaped).
        QCOMPARE(seeBox([&] {
                     dialogs.informationRich(nullptr, QStringLiteral("统计结果"), QStringLiteral("<b>1</b>"));
                 }).format,
                 Qt::RichText);
    }

    void qtTextsInChinese()
    {
        desktop::QtDialogs dialogs;
        // Starts as true so that the false expected below must have come from the dismissed
        // question.
        bool answer = true;
        const SeenBox question = seeBox([&] { answer = dialogs.question(nullptr, QStringLiteral("提示"), "?"); });
        QVERIFY(!answer);
        QCOMPARE(question.buttons.size(), 2);
        // Only part of the text is compared, since Qt's button captions can carry a shortcut
        // letter such as (&Y). On failure the actual captions are printed.
        QVERIFY2(question.buttons.join(',').contains(QStringLiteral("是")), qPrintable(question.buttons.join(',')));
        QVERIFY2(question.buttons.join(',').contains(QStringLiteral("否")), qPrintable(question.buttons.join(',')));
        // No is the default, so pressing Enter by habit does not confirm a question.
        QVERIFY(question.defaultButton.contains(QStringLiteral("否")));
        const SeenBox ok = seeBox([&] { dialogs.information(nullptr, QStringLiteral("提示"), "!"); });
        QCOMPARE(ok.buttons.size(), 1);
        QVERIFY2(ok.buttons.first().contains(QStringLiteral("确定")), qPrintable(ok.buttons.first()));

        // The file dialog's own captions and the calendar's month names.
        QFileDialog fileDialog;
        fileDialog.setOption(QFileDialog::DontUseNativeDialog);
        // Found by the object name Qt gives the label inside its own dialog; the non-native option
        // above makes that label exist.
        auto *lookIn = fileDialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
        QVERIFY(lookIn);
        QVERIFY2(lookIn->text().contains(QStringLiteral("查找")), qPrintable(lookIn->text()));
        QCalendarWidget calendar;
        // Fixes the page shown to January 2024, so the expected month name does not depend on
        // today's date.
        calendar.setSelectedDate(QDate(2024, 1, 15));
        auto *month = calendar.findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
        QVERIFY(month);
        QCOMPARE(month->text(), QStringLiteral("一月"));
    }
};

QTEST_MAIN(TestQtDialogs)
#include "tst_qtdialogs.moc"
