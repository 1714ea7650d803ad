/*
 * Shows a titled page with a single Back button and greys out the whole page from the start of a
 * drive reload until its end.
 */
#include "app/TaskWindowStandIn.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TaskWindowStandIn::TaskWindowStandIn(const QString& title, QWidget* parent) : QWidget(parent)
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(title, this));
    back_ = new QPushButton(tr("Back"), this);
    layout->addWidget(back_);
    connect(back_, &QPushButton::clicked, this, [this] {
        // Hidden first, so the page is already gone when slots connected directly to OnGoBack run.
        hide();
        emit OnGoBack();
    });
    resize(850, 600);
}

void TaskWindowStandIn::OnWidgetDisable() { setEnabled(false); }

void TaskWindowStandIn::OnLoadingDrive() { setEnabled(true); }
