/*
 * Keeps the update schedule in three keys of the preferences store and starts checks from it or
 * from the button. The page's constructor fills an empty store before it loads the widgets, so a
 * first visit already shows the weekly default. SaveUpdateSettings writes the interval together
 * with its anchor day, and ScheduledUpdateCheck later compares that anchor with today. A check on
 * demand reports back through two signals, which end in a message box.
 */
#include "prefs/UpdatePreference.h"

#include "app/shared/GlobalApp.h"
#include "app/shared/SettingsStores.h"
#include "prefs/QCheckUpdate.h"
#include "ui_UpdateSettingsWdgt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>

namespace {

const char* const kInterval = "UpdateInterval";
const char* const kCheck = "CheckForUpdate";
const char* const kAnchor = "LastUpdateCheck";

// These translated words are both the entries of the combo box and the stored interval, so each
// reader and writer of the key must take them from here.
QString Daily() { return UpdatePreference::tr("Daily"); }
QString Weekly() { return UpdatePreference::tr("Weekly"); }
QString Monthly() { return UpdatePreference::tr("Monthly"); }

}  // namespace

bool ScheduledUpdateCheck(QWidget* parent)
{
    std::unique_ptr<QSettings> store = OpenPreferencesStore();
    const QString interval = store->value(QLatin1String(kInterval)).toString();
    const QDate today = UpdateScheduleToday();
    bool run = false;
    // A weekly anchor is 1 (Monday) to 7 and a monthly one the day of the month. A missing or
    // non-numeric anchor reads as 0, which matches no day. CheckForUpdate is not read here: the
    // emptied interval is what switches the schedule off.
    if (interval == Weekly()) run = store->value(QLatin1String(kAnchor)).toString().toInt() == today.dayOfWeek();
    else if (interval == Monthly()) run = store->value(QLatin1String(kAnchor)).toString().toInt() == today.day();
    else if (interval == Daily()) run = true;
    if (!run) return false;
    // Nothing listens for "no update": a scheduled check that finds nothing
    // shows nothing.
    auto* check = new QCheckUpdate(parent);
    check->hide();
    return true;
}

UpdatePreference::UpdatePreference(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::UpdateSettingsWdgt>())
{
    ui_->setupUi(this);
    RunBox = [](QMessageBox& box) { box.exec(); };
    connect(ui_->CheckUpdateButton, &QPushButton::clicked, this, &UpdatePreference::CheckUpdate);
    // Connected before the settings are loaded, so ticking the box there already runs
    // OnCheckUpdateChange.
    connect(ui_->CheckForUpdateCheckBox, &QCheckBox::stateChanged, this, &UpdatePreference::OnCheckUpdateChange);
    InitUpdateSettings();
    LoadUpdateSettings();
}

UpdatePreference::~UpdatePreference() = default;

void UpdatePreference::InitUpdateSettings()
{
    std::unique_ptr<QSettings> store = OpenPreferencesStore();
    const QString interval = store->value(QLatin1String(kInterval)).toString();
    const QVariant check = store->value(QLatin1String(kCheck));
    // An empty interval alone does not mean a new store, since SaveUpdateSettings leaves one when
    // the check is switched off. The stored false tells the two apart; without this test the next
    // opening of the page would switch the check on again.
    const bool storedOff = check.isValid() && !check.toBool();
    if (!interval.isEmpty() || storedOff) return;
    store->setValue(QLatin1String(kInterval), Weekly());
    store->setValue(QLatin1String(kCheck), true);
    store->setValue(QLatin1String(kAnchor), QString::number(UpdateScheduleToday().dayOfWeek()));
}

void UpdatePreference::LoadUpdateSettings()
{
    // Each call appends the three entries, so this belongs to construction and is no refresh.
    ui_->comboBoxUpdates->addItems({Daily(), Weekly(), Monthly()});
    std::unique_ptr<QSettings> store = OpenPreferencesStore();
    if (store->value(QLatin1String(kCheck), false).toBool()) {
        ui_->CheckForUpdateCheckBox->setChecked(true);
        ui_->comboBoxUpdates->setEnabled(true);
        const QString interval = store->value(QLatin1String(kInterval)).toString();
        const int index = QStringList{Daily(), Weekly(), Monthly()}.indexOf(interval);
        // An interval that is none of the three words gives -1 and leaves the combo box as it is.
        if (index >= 0) ui_->comboBoxUpdates->setCurrentIndex(index);
    } else {
        ui_->CheckForUpdateCheckBox->setChecked(false);
        // Set directly, because unticking a box that is already unticked emits no stateChanged.
        ui_->comboBoxUpdates->setEnabled(false);
    }
}

void UpdatePreference::SaveUpdateSettings()
{
    std::unique_ptr<QSettings> store = OpenPreferencesStore();
    const QString interval = ui_->comboBoxUpdates->currentText();
    if (!interval.isEmpty()) store->setValue(QLatin1String(kInterval), interval);
    if (ui_->CheckForUpdateCheckBox->isChecked()) {
        store->setValue(QLatin1String(kInterval), interval);
        store->setValue(QLatin1String(kCheck), true);
        // The anchor is the day of this save.
        const QDate today = UpdateScheduleToday();
        // Saved on Wednesday the 15th, a weekly interval stores "3" and a monthly one "15". The
        // daily text is only a marker, as ScheduledUpdateCheck does not read the anchor for that
        // interval.
        if (interval == Weekly()) store->setValue(QLatin1String(kAnchor), QString::number(today.dayOfWeek()));
        else if (interval == Monthly()) store->setValue(QLatin1String(kAnchor), QString::number(today.day()));
        else if (interval == Daily()) store->setValue(QLatin1String(kAnchor), QStringLiteral("Daily"));
    } else {
        // The empty interval stops ScheduledUpdateCheck and the stored false stops
        // InitUpdateSettings from restoring the defaults, so both are needed. The old anchor stays
        // and has no effect.
        store->setValue(QLatin1String(kInterval), QString());
        store->setValue(QLatin1String(kCheck), false);
    }
}

void UpdatePreference::CheckUpdate()
{
    GlobalApp::UpdateCheckByUser = true;
    ManualCheckDialog = new QCheckUpdate(this);
    // The result slots are connected after construction, so they receive only what the check emits
    // once its constructor has returned.
    connect(ManualCheckDialog, &QCheckUpdate::NoUpdates, this, &UpdatePreference::OnNoUpdateAvailable);
    connect(ManualCheckDialog, &QCheckUpdate::CheckFailed, this, &UpdatePreference::OnUpdateCheckFailed);
    ManualCheckDialog->hide();
}

// State 0 is Qt::Unchecked.
void UpdatePreference::OnCheckUpdateChange(int state) { ui_->comboBoxUpdates->setEnabled(state != 0); }

void UpdatePreference::OnNoUpdateAvailable()
{
    QMessageBox box(QMessageBox::Information, QString(), tr("\nYour Software has all latest updates installed."),
                    QMessageBox::Ok, this);
    box.setDefaultButton(static_cast<QPushButton*>(nullptr));
    RunBox(box);
}

void UpdatePreference::OnUpdateCheckFailed(const QString& reason)
{
    QMessageBox box(QMessageBox::Warning, QString(),
                    tr("\nCould not check for updates: %1.\nCheck the network connection and try again.").arg(reason),
                    QMessageBox::Ok, this);
    box.setDefaultButton(static_cast<QPushButton*>(nullptr));
    RunBox(box);
}
