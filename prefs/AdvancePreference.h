#pragma once
// The Advance page of the preferences: the Add Header tab, which holds the
// add-header host (its two forms and their choice), and the Edit Header tab,
// which lists the formats sized by an average size and lets the user change
// that size or remove a user format. Every change rewrites HeaderFile.cfg
// and reloads both header lists through the carving engine's loader.

#include "carving/headers/HeaderRecord.h"
#include "ui/setup/headers/AddHeaderCommon.h"

#include <QIcon>
#include <QWidget>
#include <memory>

namespace Ui {
class AdvancePreferenceWdgt;
}
class AddHeaderAdvancedWdgt;
class AddHeaderHostWdgt;
class ManuallyAddHeaderWdgt;
class QRadioButton;
class QTableWidgetItem;

class AdvancePreference : public QWidget {
    Q_OBJECT
public:
    explicit AdvancePreference(QWidget* parent = nullptr);
    ~AdvancePreference() override;

    Ui::AdvancePreferenceWdgt* Form() const { return ui_.get(); }
    AddHeaderHostWdgt* AddHeaderHost() const { return addHost_; }
    ManuallyAddHeaderWdgt* ManualAddWidget() const;
    AddHeaderAdvancedWdgt* AdvancedAddWidget() const;
    QRadioButton* DonotKnowRadioButton() const;
    QRadioButton* KnowRadioButton() const;

    static QIcon FormatIcon(uint8_t formatId);
    // Rebuilds the table from the file: the formats sized by an average size.
    void FillHeaderTable();
    // Validates the typed size and writes it; true when the file was rewritten.
    bool ApplyNewSize();
    // Add Header tab in its start state.
    void ResetAddHeaderTab();
    // Runs the add of the chosen form; true when a record was written.
    bool AddNewHeader();
    // Runs the page's own boxes (exec by default) and those of the forms.
    void SetBoxRunner(const AddHeaderBoxRunner& runner);

    int SelectedId = 0;
    int SelectedRow = 0;

signals:
    void EditHeaderListSize(qulonglong sizeKb);
    // The Add button belongs with the Add Header tab only; the window holding
    // the page shows or hides it.
    void AddButtonShown(bool shown);

public slots:
    void AppendSizeInHeader(qulonglong sizeKb);
    void OnItemSelectionChanged(QTableWidgetItem* item);
    void OnEditSize();
    void OnRemoveHeaderListEntry();
    void OnShowDontKnowWidget();
    void OnShowKnowWidget();
    void OnTabWidgetClicked(int index);

private:
    void ShowSizeWidgets(bool shown);
    void BackToIdle();
    void Warn(const QString& text, const QString& informative);

    std::unique_ptr<Ui::AdvancePreferenceWdgt> ui_;
    AddHeaderHostWdgt* addHost_ = nullptr;
    AddHeaderBoxRunner runBox_ = DefaultBoxRunner();
};
