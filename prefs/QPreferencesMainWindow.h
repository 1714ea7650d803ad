#pragma once
// The one preferences window: General (preview options), Advance (the header
// list and the Add Header tab) and Update (the update schedule), one page at
// a time, switched by a tool bar of picture buttons; Close saves the General
// and Update pages. It is built once at start-up and opened through
// ShowGeneralPage or ShowAddHeaderPage.

#include <QHash>
#include <QMainWindow>
#include <QSize>
#include <QToolButton>
#include <memory>

namespace Ui {
class PreferencesMainWin;
}
class AdvancePreference;
class GeneralPreference;
class UpdatePreference;
class QPushButton;
class QToolBar;

// A tool-bar button that tells when the pointer enters and leaves it.
class MyPrefToolButton : public QToolButton {
    Q_OBJECT
public:
    explicit MyPrefToolButton(QWidget* parent = nullptr);

signals:
    void MouseLeave();
    void MouseEnter();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

class QPreferencesMainWindow : public QMainWindow {
    Q_OBJECT
public:
    QPreferencesMainWindow();
    ~QPreferencesMainWindow() override;

    void ShowGeneralPage();
    void ShowAddHeaderPage();
    void ShowCloseAndAddButtons();
    void ShowCloseButtonOnly();
    // The help page of the shown page, such as "/help/General.htm".
    QString HelpPage() const;

    UpdatePreference* UpdatePage = nullptr;
    MyPrefToolButton* GeneralToolButton = nullptr;
    MyPrefToolButton* AdvanceToolButton = nullptr;
    MyPrefToolButton* UpdateToolButton = nullptr;
    MyPrefToolButton* HelpToolButton = nullptr;
    QToolBar* PageToolBar = nullptr;
    GeneralPreference* GeneralPage = nullptr;
    AdvancePreference* AdvancePage = nullptr;
    QPushButton* CloseButton = nullptr;
    QPushButton* AddHeaderButton = nullptr;

protected:
    // Opens centred on the window it was opened from (else on the screen).
    void showEvent(QShowEvent* event) override;
    // The shown page follows the window's size.
    void resizeEvent(QResizeEvent* event) override;

public slots:
    void OnGeneralOptions();
    void OnAdvancedOptions();
    void OnUpdateOptions();
    void OpenHelp();
    void OnFinalSettingsClicked();
    void OnAddNewHeaderClicked();

private:
    void ShowPage(QWidget* page, MyPrefToolButton* button);
    void FitShownPage();

    std::unique_ptr<Ui::PreferencesMainWin> ui_;
    // Each page's size as its form draws it, the least it opens at.
    QHash<QWidget*, QSize> drawnSizes_;
    QWidget* shownPage_ = nullptr;
};

extern QPreferencesMainWindow* g_preferencesWindow;
