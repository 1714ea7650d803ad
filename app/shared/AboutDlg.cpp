#include "app/shared/AboutDlg.h"

#include "app/shared/GlobalApp.h"
#include "app/shared/LinkActions.h"
#include "app/shared/LinkOpener.h"
#include "app/shared/OsRelease.h"
#include "app/shared/SettingsStores.h"
#include "ui_AboutDialog.h"

#include <QLabel>
#include <QPixmap>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Sets label's text smaller until it fits width.
void ShrinkToFit(QLabel* label, int width)
{
    static const QRegularExpression pointSize(QStringLiteral("font-size:\\s*([0-9.]+)pt"));
    for (int step = 0; step < 16 && label->sizeHint().width() > width; ++step) {
        QString text = label->text();
        const auto m = pointSize.match(text);
        if (m.hasMatch()) {
            text.replace(m.capturedStart(1), m.capturedLength(1),
                         QString::number(m.captured(1).toDouble() * 0.93, 'f', 1));
            label->setText(text);
        } else {
            QFont font = label->font();
            font.setPointSizeF(font.pointSizeF() * 0.93);
            label->setFont(font);
        }
    }
}

// The form's label sizes fit a narrower font than Linux desktops have, so the
// texts were cut off. Each line that is wider than the frame is set smaller;
// a label alone on its row is widened about its centre; on a row of caption
// and value, the caption gets its text's width and the value follows it.
void FitLabelsToText(QWidget* frame)
{
    constexpr int kMargin = 6;
    const auto labels = frame->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    for (QLabel* label : labels) ShrinkToFit(label, frame->width() - 2 * kMargin);
    for (QLabel* label : labels) {
        const QRect g = label->geometry();
        QList<QLabel*> row;
        for (QLabel* other : labels) {
            if (!other->isHidden() && other->geometry().top() < g.bottom() && g.top() < other->geometry().bottom())
                row << other;
        }
        std::sort(row.begin(), row.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
        const int at = static_cast<int>(row.indexOf(label));
        if (at <= 0 && row.size() <= 1) {
            const int want = std::max(g.width(), label->sizeHint().width());
            const int width = std::min(want, frame->width() - 2 * kMargin);
            const int left = std::clamp(g.center().x() - width / 2, kMargin, frame->width() - kMargin - width);
            label->setGeometry(left, g.y(), width, g.height());
        } else if (at > 0) {
            QLabel* caption = row[at - 1];
            caption->resize(std::max(caption->width(), caption->sizeHint().width()), caption->height());
            const int left = caption->x() + caption->width() + 2;
            const int room = frame->width() - kMargin - left;
            label->setGeometry(left, g.y(), std::min(std::max(g.width(), label->sizeHint().width()), room), g.height());
            ShrinkToFit(label, room);
        }
    }
}

}  // namespace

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
    if (supportLink.isEmpty()) {
        ui_->SupportLabel->hide();
    } else {
        // The label hands the link to BrowseForAbout instead of opening it
        // itself, which would start a browser as root.
        ui_->SupportLabel->setOpenExternalLinks(false);
        ui_->SupportLabel->setFont(QFont(QStringLiteral("Lucida Grande"), 15));
        ui_->SupportLabel->setText(QStringLiteral("<a href=\"") + supportLink.toHtmlEscaped() + QStringLiteral("\">") +
                                   supportName.toHtmlEscaped() + QStringLiteral("</a>"));
        ui_->SupportLabel->show();
        connect(ui_->SupportLabel, &QLabel::linkActivated, this, &AboutDlg::BrowseForAbout);
    }
    connect(ui_->LicenseButton, &QPushButton::clicked, this, &AboutDlg::OpenLicense);
    FitLabelsToText(ui_->frame);
}

AboutDlg::~AboutDlg() = default;

void AboutDlg::ShowOver(QWidget* parent)
{
    AboutDlg about(parent);
    about.exec();
}

void AboutDlg::OpenLicense() { OpenUrlFor(this, FileUrl(GlobalApp::ResourcesPath + QStringLiteral("/Eula.pdf"))); }

void AboutDlg::BrowseForAbout(const QString& link) { OpenUrlFor(this, ProductLinkUrl(link)); }
