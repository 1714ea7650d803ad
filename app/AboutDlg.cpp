/*
 * Fills the About dialog once, at construction, with the system's name and version and the support
 * link from the product list. Clicks on that link and on the license button both end in
 * OpenUrlFor, with the dialog as parent.
 */
#include "app/AboutDlg.h"

#include "app/GlobalApp.h"
#include "app/LinkActions.h"
#include "app/LinkOpener.h"
#include "app/OsRelease.h"
#include "app/SettingsStores.h"
#include "ui_AboutDialog.h"

#include <QPixmap>

AboutDlg::AboutDlg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::AboutDialog>())
{
    ui_->setupUi(this);
    ui_->LabelPixmap->setPixmap(QPixmap(QStringLiteral(":/images/img_AboutPixmap.png")));

    const OsRelease system = ReadOsRelease();
    ui_->OSLabel->setText(system.Name);
    ui_->VersionLabel->setText(system.Version);

    auto plist = OpenProductPlist();
    const QString supportName = plist->value(QStringLiteral("SupportName")).toString();
    const QString supportLink = plist->value(QStringLiteral("SupportLink")).toString();
    // A missing SupportLink entry also arrives here as an empty string, so the label is hidden
    // instead of showing a dead link.
    if (supportLink.isEmpty()) {
        ui_->SupportLabel->hide();
    } else {
        // The label hands the link to BrowseForAbout instead of opening it
        // itself, which would start a browser as root.
        ui_->SupportLabel->setOpenExternalLinks(false);
        ui_->SupportLabel->setFont(QFont(QStringLiteral("Lucida Grande"), 15));
        // Both strings go into rich text: an unescaped quote in the link would end the href early,
        // and a < in the name would start a tag.
        ui_->SupportLabel->setText(QStringLiteral("<a href=\"") + supportLink.toHtmlEscaped() + QStringLiteral("\">") +
                                   supportName.toHtmlEscaped() + QStringLiteral("</a>"));
        ui_->SupportLabel->show();
        connect(ui_->SupportLabel, &QLabel::linkActivated, this, &AboutDlg::BrowseForAbout);
    }
    connect(ui_->LicenseButton, &QPushButton::clicked, this, &AboutDlg::OpenLicense);
}

AboutDlg::~AboutDlg() = default;

void AboutDlg::OpenLicense()
{
    OpenUrlFor(this, FileUrl(GlobalApp::ResourcesPath + QStringLiteral("/Eula.pdf")));
}

void AboutDlg::BrowseForAbout(const QString& link)
{
    OpenUrlFor(this, link);
}
