#pragma once
// The General page of the preferences: three preview options kept in the
// information store, which the results, preview and scanning code read when
// they need them.

#include <QWidget>
#include <memory>

namespace Ui {
class GeneralSettingsWdgt;
}

class GeneralPreference : public QWidget {
    Q_OBJECT
public:
    explicit GeneralPreference(QWidget* parent = nullptr);
    ~GeneralPreference() override;

    Ui::GeneralSettingsWdgt* Form() const { return ui_.get(); }

    // Sets the boxes from the store; a missing option is written as "true".
    void LoadGeneralSettings();
    void SaveGeneralSettings();

private:
    std::unique_ptr<Ui::GeneralSettingsWdgt> ui_;
};
