#pragma once

#include "settings/XinxiStore.h"
#include "store/DBHelper.h"

#include <QWidget>

#include <memory>

namespace Ui {
class WinXinxi;
}
class QAbstractButton;
class QLabel;
class QLineEdit;
class QModelIndex;

namespace settings {

class DimCover;

// "Tessera_基本设置": every setting of the settings row, each with its input, the value now
// stored and its own button; the field lists of the imports; and the field property editor
// (group "项目字段管理"), which changes the search properties of the item fields one at a time.
class WinXinxi : public QWidget {
    Q_OBJECT
public:
    explicit WinXinxi(QWidget *parent = nullptr);
    ~WinXinxi() override;

    // How a plain setting is taken from its input.
    enum class Input { Text, Combo, Flag, Number, Address, Port };
    // One of the three field lists of the imports.
    struct FieldList;

public slots:
    void btUpXiaoHui_Click();
    void btDelXiaoHui_Click();
    void btWebLogo_Click();
    void btInCanItemCoverZD_Click();
    void btFresh_Click();

    // Field property editor.
    void btZdStarAdmin_Click();
    void btZdStopAdmin_Click();
    void btCKItemZD_Click();
    void cmbZdXulieName_changed(int index);
    // The "选择" button of a grid row.
    void selectField(int row);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct PlainSetting;
    static const QList<PlainSetting> &plainSettings();

    // Reads the settings row and shows it; with inputs also the check boxes, the combo and the
    // number boxes take the stored values (the window's first load).
    void loadSettings(bool inputs = false);
    void changeSetting(const PlainSetting &setting);
    // The desk's item administrator, who alone may change settings; says so otherwise.
    bool administratorPresent();
    // Stores a setting; shows the failure, and reloads after a change. True when stored.
    bool store(Setting setting, const QVariant &value, const ChangeEvent &event);

    // The three field lists.
    void changeFieldList(const FieldList &list);
    void checkFieldList(const FieldList &list);
    void refreshFieldList(const FieldList &list);
    // The names a list may hold, or a failure of the store (already shown).
    bool allowedNames(const FieldList &list, QStringList &allowed);

    // Field property editor.
    void setupFieldEditor();
    void enableEditor(bool enabled);
    void loadFieldGrid();
    void clearSelectedField();
    void changeFieldProperty(int which);

    std::unique_ptr<Ui::WinXinxi> ui;
    store::DBHelper m_db;
    QString m_staticDir;
    DimCover *m_editorCover = nullptr;
};

// Shows text in a label; an elided label keeps the whole text and shows what fits.
void showText(QLabel *label, const QString &text);
// The whole text a label shows.
QString shownText(const QLabel *label);

} // namespace settings
