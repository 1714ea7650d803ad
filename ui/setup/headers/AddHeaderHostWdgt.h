#pragma once
// A bare host for the two add-header forms: the choice between typing a
// header and deriving it from samples, one of the two forms at a time, and an
// "Add Header" button that runs the add and reports its outcome. The
// preferences window's Advance page can take over this role later.

#include "ui/setup/headers/AddHeaderCommon.h"

#include <QWidget>

class AddHeaderAdvancedWdgt;
class ManuallyAddHeaderWdgt;
class QPushButton;
class QRadioButton;

class AddHeaderHostWdgt : public QWidget {
    Q_OBJECT
public:
    explicit AddHeaderHostWdgt(QWidget* parent = nullptr);

    // The starting state: the sample-file choice selected and its form shown,
    // both forms reset.
    void ShowStartingState();
    // Runs the add of the selected form; true when a record was written.
    bool AddNewHeader();

    ManuallyAddHeaderWdgt* ManualForm() const { return manual_; }
    AddHeaderAdvancedWdgt* SampleForm() const { return samples_; }
    QRadioButton* KnowRadioButton() const { return know_; }
    QRadioButton* DonotKnowRadioButton() const { return dontKnow_; }
    QPushButton* AddHeaderButton() const { return add_; }
    // Runs the host's own outcome boxes; shared with both forms.
    void SetBoxRunner(const AddHeaderBoxRunner& runner);

signals:
    // A record was written and the header lists reloaded; emitted before the
    // success box.
    void HeaderAdded();

public slots:
    void OnShowKnowWidget();
    void OnShowDontKnowWidget();
    void OnAddNewHeaderClicked();

private:
    AddHeaderBoxRunner runBox_ = DefaultBoxRunner();
    ManuallyAddHeaderWdgt* manual_ = nullptr;
    AddHeaderAdvancedWdgt* samples_ = nullptr;
    QRadioButton* know_ = nullptr;
    QRadioButton* dontKnow_ = nullptr;
    QPushButton* add_ = nullptr;
};
