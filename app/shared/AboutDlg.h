#pragma once
// The About box: product name and version, the running system, the support
// link of the product property list and the user licence document.

#include <QDialog>
#include <memory>

namespace Ui {
class AboutDialog;
}

class AboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit AboutDlg(QWidget* parent = nullptr);
    ~AboutDlg() override;

    // The box over parent, until it is closed: what every window's About does.
    static void ShowOver(QWidget* parent);

    Ui::AboutDialog* Form() const { return ui_.get(); }

public slots:
    void BrowseForAbout(const QString& link);
    void OpenLicense();

private:
    std::unique_ptr<Ui::AboutDialog> ui_;
};
