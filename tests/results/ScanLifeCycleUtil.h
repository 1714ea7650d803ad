#pragma once
// Helpers for the tests of a scan's life in the results window: an answerer
// for the window's boxes and access to a sender's connection count.

#include "ui/results/MsgInfoDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>

// Answers every box the window puts up, in turn, and remembers what each
// said. A QMessageBox gets the button that Pick returns for it (the escape
// button when Pick is unset or answers NoButton; Ignore leaves it open); the
// completion dialog is accepted.
class BoxAnswerer {
public:
    struct Seen {
        QString Class, Title, Text, Informative;
    };
    std::function<QMessageBox::StandardButton(const Seen&)> Pick;
    QList<Seen> Boxes;

    BoxAnswerer()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    int Count(const QString& text) const
    {
        int n = 0;
        for (const Seen& s : Boxes) n += s.Text == text;
        return n;
    }

private:
    void Poll()
    {
        if (last_ && !last_->isVisible()) last_ = nullptr;
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || w == last_) return;
        last_ = w;
        Seen s{QString::fromLatin1(w->metaObject()->className()), w->windowTitle(), {}, {}};
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            s.Text = box->text();
            s.Informative = box->informativeText();
            Boxes << s;
            const QMessageBox::StandardButton pick = Pick ? Pick(s) : QMessageBox::NoButton;
            if (pick == QMessageBox::Ignore) return;
            QAbstractButton* b = pick != QMessageBox::NoButton ? box->button(pick) : nullptr;
            if (!b) b = box->escapeButton();
            if (!b && !box->buttons().isEmpty()) b = box->buttons().first();
            if (b) QTimer::singleShot(0, b, &QAbstractButton::click);
        } else if (auto* dlg = qobject_cast<QDialog*>(w)) {
            Boxes << s;
            QTimer::singleShot(0, dlg, &QDialog::accept);
        }
    }
    QTimer timer_;
    QPointer<QWidget> last_;
};

// Connections of a signal (as SIGNAL() writes it): QObject::receivers is
// protected, reached through a member pointer formed in a derived class.
struct Receivers : QObject {
    static int Of(const QObject* sender, const char* signal) { return (sender->*(&Receivers::receivers))(signal); }
};
