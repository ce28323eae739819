/*
 * Triggers the main window's actionPDF action twice and then searches the application's top-level
 * widgets for the tool windows, since triggering hands back no pointer. Each one found must be
 * visible, non-modal, deleted on close and correctly titled, and is then closed.
 */
#include "ScriptedDialogs.h"
#include "TestWorkDir.h"

#include "app/MainWindow.h"
#include "documents/WinDoPdf.h"

#include <QAction>
#include <QApplication>
#include <QtTest>

// The settings menu opens the PDF tool window, with nobody logged in too.
class TestMainWindowPdf : public QObject {
    Q_OBJECT

private slots:
    void pdfActionOpensTheToolWindow()
    {
        testing::TestWorkDir work;
        QVERIFY(work.ok());
        testing::ScriptedDialogs::install();
        app::MainWindow window;
        window.setTerminator([] {});
        auto *action = window.findChild<QAction *>(QStringLiteral("actionPDF"));
        QVERIFY(action);
        QVERIFY(action->isEnabled());
        action->trigger();
        action->trigger();
        QList<documents::WinDoPdf *> opened;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<documents::WinDoPdf *>(widget))
                opened.append(found);
        }
        QCOMPARE(opened.size(), 2); // each trigger opens a window of its own
        for (documents::WinDoPdf *pdf : opened) {
            QVERIFY(pdf->isVisible());
            QVERIFY(!pdf->isModal());
            QVERIFY(pdf->testAttribute(Qt::WA_DeleteOnClose));
            QCOMPARE(pdf->windowTitle(), QStringLiteral("Tessera_PDF文件拆分、合并及转换工具V2.0"));
            // With WA_DeleteOnClose, close() defers the deletion to the event loop, so the
            // pointers still in the list stay valid while the loop runs.
            pdf->close();
        }
        desktop::Dialogs::install(nullptr);
    }
};

QTEST_MAIN(TestMainWindowPdf)
#include "tst_mainwindow_pdf.moc"
