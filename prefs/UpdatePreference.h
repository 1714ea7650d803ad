#pragma once
// The Update page of the preferences and the start-up schedule: the interval
// ("Daily", "Weekly", "Monthly" or off) with its anchor day in the
// preferences store, and the check on demand.

#include <QDate>
#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class UpdateSettingsWdgt;
}
class QCheckUpdate;
class QMessageBox;

// Today's local date; tests set another clock.
inline std::function<QDate()> UpdateScheduleToday = [] { return QDate::currentDate(); };

// Starts a hidden update check, child of parent, when the stored interval
// and anchor select today; true when one was started. Called once per run.
bool ScheduledUpdateCheck(QWidget* parent);

class UpdatePreference : public QWidget {
    Q_OBJECT
public:
    explicit UpdatePreference(QWidget* parent = nullptr);
    ~UpdatePreference() override;

    Ui::UpdateSettingsWdgt* Form() const { return ui_.get(); }

    // Writes the defaults (weekly, on, today's weekday) into an empty store.
    void InitUpdateSettings();
    void LoadUpdateSettings();
    void SaveUpdateSettings();

    // The check last started on demand (a child of the page).
    QCheckUpdate* ManualCheckDialog = nullptr;
    // Runs the page's message box (exec by default); tests answer it.
    std::function<void(QMessageBox&)> RunBox;

public slots:
    void CheckUpdate();
    void OnCheckUpdateChange(int state);
    void OnNoUpdateAvailable();
    // A check on demand that got no version from the server says why.
    void OnUpdateCheckFailed(const QString& reason);

private:
    std::unique_ptr<Ui::UpdateSettingsWdgt> ui_;
};
