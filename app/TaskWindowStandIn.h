#pragma once
// Stand-in for a task window (recovery, imaging, resume, preferences) until
// that window's own work builds it. It offers what the home window uses of
// the real one: InitPage(), OnGoBack() when the user goes back, and the drive
// reload slots. Replace each use with the real window as it arrives.

#include <QWidget>

class QPushButton;

class TaskWindowStandIn : public QWidget {
    Q_OBJECT
public:
    explicit TaskWindowStandIn(const QString& title, QWidget* parent = nullptr);

    void InitPage() {}
    void ShowGeneralPage() {}
    QPushButton* BackButton() const { return back_; }

signals:
    void OnGoBack();

public slots:
    // A drive reload begins: the drive tree must not be touched.
    void OnWidgetDisable();
    // The drive list has been reloaded.
    void OnLoadingDrive();

private:
    QPushButton* back_ = nullptr;
};
