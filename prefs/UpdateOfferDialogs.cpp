/*
 * Shows the version text of a finished check and turns the two buttons into a download or a
 * cancel. Each form's constructor builds its widgets first and then hands them to Connect, which
 * must store the text field before ShowVersionDetails appends to it. Both button slots hide the
 * dialog without deleting it.
 */
#include "prefs/UpdateOfferDialogs.h"

#include "app/shared/AppPaths.h"
#include "prefs/QDownloadApp.h"
#include "ui_ShowMajorVerAvail.h"
#include "ui_ShowUpdateAvail.h"

#include <QFile>
#include <QTextStream>

QString ReadVersionText()
{
    QFile file(UpdateVersionFilePath);
    if (UpdateVersionFilePath.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QTextStream stream(&file);
    return stream.atEnd() ? QString() : stream.readLine();
}

void QUpdateOffer::Connect(QPushButton* update, QPushButton* cancel, QTextEdit* details)
{
    details_ = details;
    connect(update, &QPushButton::clicked, this, &QUpdateOffer::DownloadApp);
    connect(cancel, &QPushButton::clicked, this, &QUpdateOffer::CancelDownload);
    ShowVersionDetails();
}

void QUpdateOffer::ShowVersionDetails()
{
    details_->append(tr("New version details: \n") + tr("Update: Kestrin Vorlane Voroz Adorirez ") + ReadVersionText() +
                     QStringLiteral("\n"));
}

void QUpdateOffer::DownloadApp()
{
    auto* download = new QDownloadApp(this);
    // Hidden, not deleted: the download dialog is a child of this one and would be destroyed with
    // it.
    hide();
    download->show();
}

void QUpdateOffer::CancelDownload()
{
    if (!UpdateVersionFilePath.isEmpty() && QFile::exists(UpdateVersionFilePath)) QFile::remove(UpdateVersionFilePath);
    hide();
}

QShowUpdate::QShowUpdate(QWidget* parent) : QUpdateOffer(parent), ui_(std::make_unique<Ui::ShowUpdateAvail>())
{
    ui_->setupUi(this);
    Connect(ui_->UpdateButton, ui_->CancelButton, ui_->textEdit);
}

// Defined here because the unique_ptr needs the complete form class, which the header only
// declares.
QShowUpdate::~QShowUpdate() = default;

QMajorUpdate::QMajorUpdate(QWidget* parent) : QUpdateOffer(parent), ui_(std::make_unique<Ui::ShowMajorVerAvail>())
{
    ui_->setupUi(this);
    Connect(ui_->UpdateButton, ui_->CancelButton, ui_->textEdit);
}

QMajorUpdate::~QMajorUpdate() = default;
