#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui {
class WinDoPdf;
}
class QLabel;
class QLineEdit;
class QElapsedTimer;
class QTextEdit;

namespace documents {

struct PdfOutcome;

// The PDF tool window "Tessera_PDF文件拆分、合并及转换工具V2.0": merging, recomposing and
// splitting by page ranges, pages to pictures, PDF to .docx and watermarks. Touches no table.
class WinDoPdf : public QDialog {
    Q_OBJECT
public:
    explicit WinDoPdf(QWidget *parent = nullptr);
    ~WinDoPdf() override;

    // Merge table columns.
    enum Column { ColumnFile = 0, ColumnPages = 1, ColumnRange = 2 };

    // Adds PDF files to the merge table in order; files that cannot be read as PDF or have no
    // pages are left out and named in one message. Returns how many were added.
    int addMergeFiles(const QStringList &paths);

public slots:
    void btLoadHBpdf_Click();
    void btAddDirHBpdf_Click();
    void btDelRow_Click();
    void btMoveUp_Click();
    void btMoveDown_Click();
    void btClearHBfiles_Click();
    void btBrowserHBOutDir_Click();
    void btStartHeBing_Click();

    void btLoadCFpdf_Click();
    void btClearCFpdf_Click();
    void btYuanDir_Click();
    void btCFOutDir_Click();
    void btStartgChongzu_Click();
    void btStartChaifen_Click();
    void btStartChaifen2_Click();

    void btLoadImgPdf_Click();
    void btTo1Page_Click();
    void btToAllPage_Click();

    void btLoadPdfdoc_Click();
    void btPdf2doc_Click();

    void btLoadPdfdoc_2_Click();
    void btAddWatermark_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void clearAll();
    void moveRow(int step);
    void recolourRows();
    void updateMergeCount();
    // Shows a text elided to the label's width, the whole text as tooltip.
    void setElided(QLabel *label, const QString &text);
    void setHint(const QString &text);
    // Chooses a PDF with an open dialog and shows its path and page count; the path, or empty.
    QString choosePdf(const QString &caption, int &pageCount);
    // Asks for one PDF file and shows its path and page count (emptied first, kept empty on failure).
    void loadPdfInto(const QString &caption, QLineEdit *nameBox, QLabel *pageCount);
    QString mergeOutputPath() const;
    void appendLog(QTextEdit *log, const QString &text);
    // The journal texts of one output: "<done>\n共用时：…\n<outputHead><output>" or "<failed><error>".
    struct LogTexts {
        QString done;
        QString outputHead;
        QString output;
        QString failed;
    };
    void announce(const PdfOutcome &outcome, const QString &title, const QString &done);
    bool logOutcome(QTextEdit *log, const PdfOutcome &outcome, const QElapsedTimer &timer, const LogTexts &texts);

    std::unique_ptr<Ui::WinDoPdf> ui;
};

} // namespace documents
