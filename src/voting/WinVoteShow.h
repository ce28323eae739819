#pragma once

#include "store/DBHelper.h"

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui {
class WinVoteShow;
}
class QButtonGroup;

namespace search {
class MyTableView;
}

namespace voting {

// "Tessera_投票结果": the ballots that have results; for the chosen one its result rows, its voters
// and a summary grouped by a chosen field; deleting its results; the three tables as paged PNG
// pictures with a seal and a tiled watermark, or as xlsx workbooks.
class WinVoteShow : public QDialog {
    Q_OBJECT
public:
    explicit WinVoteShow(QWidget *parent = nullptr);
    ~WinVoteShow() override;

    // The tables as shown: headers and rows of texts.
    struct Table {
        QStringList headers;
        QList<QStringList> rows;
    };
    const Table &results() const { return m_results; }
    const Table &voters() const { return m_voters; }
    const Table &summary() const { return m_summary; }

private slots:
    void btFresh1_Click();
    void selBtVote_click(int row);
    void btSetTongjiZD_Click();
    void btQuxiaoTongjiZD_Click();
    void btSetShowZD_Click();
    void btQuxiaoShowZD_Click();
    void btTongji_Click();
    void btSelVidJieguo_Click();
    void btBrowserSeal_Click();

private:
    enum Which { Results, Voters, Summary };
    void clearChosen();
    void showTable(search::MyTableView *view, const Table &table);
    QString selectedField() const;
    void capture(Which which);
    void exportTable(Which which);
    const Table &table(Which which) const;
    void busy(store::Status status = store::Status::Busy);
    QString user() const;

    std::unique_ptr<Ui::WinVoteShow> ui;
    store::DBHelper m_db;
    store::Rows m_ballots; // the listed ballots: vid,选区,标题,字段名称,字段类型
    qint64 m_vid = 0;
    QString m_zone;
    QString m_title; // "[zone]title"
    QStringList m_ballotKinds;
    Table m_results;
    Table m_voters;
    Table m_summary;
    QButtonGroup *m_fields = nullptr;
    QString m_sealFile;
    bool m_busy = false;
};

} // namespace voting
