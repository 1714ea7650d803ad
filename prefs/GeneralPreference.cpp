/*
 * Moves three on/off options between the check boxes of a form and the store that OpenInfoStore
 * opens. Loading also fills in options the store lacks, and saving writes all three back. The key
 * names are spelled out in both methods and must stay the same in each.
 */
#include "prefs/GeneralPreference.h"

#include "app/shared/SettingsStores.h"
#include "ui_GeneralSettingsWdgt.h"

#include <QCheckBox>

GeneralPreference::GeneralPreference(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::GeneralSettingsWdgt>())
{
    ui_->setupUi(this);
}

GeneralPreference::~GeneralPreference() = default;

void GeneralPreference::LoadGeneralSettings()
{
    std::unique_ptr<QSettings> store = OpenInfoStore();
    const std::pair<const char*, QCheckBox*> options[] = {
        {"ShowThumbPreview", ui_->ThumbPreviewCheckBox},
        {"ShowPreviewDuringScanning", ui_->ScannningPreviewCheckBox},
        {"CovertThumbPreview", ui_->ThumbConvertCheckBox},
    };
    for (const auto& [key, box] : options) {
        const QString name = QLatin1String(key);
        if (store->contains(name)) {
            box->setChecked(store->value(name).toBool());
        } else {
            // The default is stored during loading, so it stays on record even if nothing is saved
            // later. The text "true" reads back through toBool just like the booleans
            // SaveGeneralSettings writes.
            store->setValue(name, QStringLiteral("true"));
            box->setChecked(true);
        }
    }
}

void GeneralPreference::SaveGeneralSettings()
{
    std::unique_ptr<QSettings> store = OpenInfoStore();
    store->setValue(QStringLiteral("ShowThumbPreview"), ui_->ThumbPreviewCheckBox->isChecked());
    store->setValue(QStringLiteral("ShowPreviewDuringScanning"), ui_->ScannningPreviewCheckBox->isChecked());
    store->setValue(QStringLiteral("CovertThumbPreview"), ui_->ThumbConvertCheckBox->isChecked());
}
