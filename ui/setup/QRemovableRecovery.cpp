#include "ui/setup/QRemovableRecovery.h"

#include "ui_RemovableDlg.h"

#include <QPushButton>

QRemovableRecovery::QRemovableRecovery(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::RemovableDlg>())
{
    ui_->setupUi(this);
    // A sheet belongs to macOS; here the offer is a dialog kept over its
    // window, modal to that window alone.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setWindowModality(Qt::WindowModal);
    ui_->ShowDrivesButton->setStyleSheet(
        QStringLiteral("QPushButton{border-image: url(:/images/img_ViewAllList.png)}"
                       "QPushButton:hover { border-image: url(:/images/img_ViewAllListHover.png)}"
                       "QPushButton:pressed { border-image: url(:/images/img_ViewAllListHover.png);}"));
    ui_->m_pStartScanButton->setStyleSheet(
        QStringLiteral("QPushButton{border-image: url(:/images/Resources/img_ScanNow.png)}"
                       "QPushButton:hover { border-image: url(:/images/Resources/img_ScanNow.png)}"
                       "QPushButton:pressed { border-image: url(:/images/Resources/img_ScanNow.png);}"));
    connect(ui_->m_pStartScanButton, &QPushButton::clicked, this, &QRemovableRecovery::OnStartScan);
    connect(ui_->ShowDrivesButton, &QPushButton::clicked, this, &QRemovableRecovery::OnShowDrives);
    setWindowOpacity(0.9);
}

QRemovableRecovery::~QRemovableRecovery() = default;

void QRemovableRecovery::OnStartScan()
{
    hide();
    emit StartRecovery();
}

void QRemovableRecovery::OnShowDrives()
{
    emit ShowAllDrives();
    close();
}
