#pragma once

#include "documents/ReportEngine.h"
#include "documents/ReportLabels.h"
#include "store/DBHelper.h"

#include <QWidget>

#include <memory>

namespace Ui {
class WinReporter;
}

namespace documents {

// The report window "证件打印": fills a .docx template with the records of a data sheet,
// several records per page, into result files of a chosen number of pages, optionally as PDF.
class WinReporter : public QWidget {
    Q_OBJECT
public:
    explicit WinReporter(QWidget *parent = nullptr);
    ~WinReporter() override;

    const ReportSheet &sheet() const { return m_sheet; }
    FieldLists templateFields() const { return m_templateFields; }
    bool isRunning() const { return m_running; }

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void btxlsx_Click();
    void btLoadDocx_Click();
    void btJiexiJBlb_Click();
    void btOutPageNum_Click();
    void btBrowserTihuanImg_Click();
    void btTo1Page_Click();
    void btToAllPage_Click();
    void btTestTxm_Click();
    void btTestEwm_Click();
    void btTestClear_Click();
    void btSaveImg_Click();

private:
    // Page count into outpagenum; false (after an error box) without records or template.
    bool computePageCount();
    // The checks and choices both output buttons share; false after an error box.
    bool prepare(ReportOptions &options, QString &pictureFolder, QString &baseName);
    // The engine over the chosen template and data sheet; none (after saying why) when the template
    // cannot be read.
    std::unique_ptr<ReportEngine> openEngine(const ReportOptions &options, const QString &pictureFolder);
    formats::BarcodeStyle barcodeStyle() const;
    void showReplacementPath(const QString &path);
    void appendLog(const QString &html, bool reset);
    void pump();
    void setRunning(bool running);
    void clearTestPicture();
    void showTestPicture(const QImage &image, int width, int height);
    void testCode(bool barcode);

    std::unique_ptr<Ui::WinReporter> ui;
    store::DBHelper m_db;
    ReportSheet m_sheet;
    QString m_xlsPath;
    QString m_templatePath;
    FieldLists m_templateFields;
    QString m_replacementPath;
    bool m_running = false;
};

} // namespace documents
