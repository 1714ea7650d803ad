#pragma once
// The results window's tool bar: Back and Recover, the four view buttons,
// Preferences, About and Help, the thumbnail zoom box, and the Recover
// action of the views' menus. It builds its widgets into a tool bar of the
// window and answers About, Preferences and Help itself; a view button's
// click goes to its view (ResultsViews connects them) through the button's own signal.

#include <QList>
#include <QObject>

#include <array>
#include <functional>

class QAction;
class QLabel;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QSlider;
class QToolBar;
class QWidget;

class ResultsToolBar : public QObject {
    Q_OBJECT
public:
    // What the bar asks of its window: whether the scan shown was resumed
    // (Help opens another page then), and to open the preferences.
    struct Hooks {
        std::function<bool()> ResumedScan;
        std::function<void()> ShowPreferences;
    };
    ResultsToolBar(QMainWindow& window, Hooks hooks);

    QToolBar* Bar() const { return bar_; }
    QPushButton* BackButton() const { return backButton_; }
    QPushButton* RunButton() const { return runButton_; }
    QPushButton* AboutButton() const { return aboutButton_; }
    QPushButton* PreferencesButton() const { return preferencesButton_; }
    QPushButton* HelpButton() const { return helpButton_; }
    QPushButton* IconViewButton() const { return iconViewButton_; }
    QPushButton* DetailsViewButton() const { return detailsViewButton_; }
    QPushButton* ColumnViewButton() const { return columnViewButton_; }
    QPushButton* CoverFlowViewButton() const { return coverFlowViewButton_; }
    // The four view buttons, in their order on the bar.
    std::array<QPushButton*, 4> ViewButtons() const
    {
        return {iconViewButton_, detailsViewButton_, columnViewButton_, coverFlowViewButton_};
    }
    QLabel* ThumbZoomBox() const { return thumbZoomBox_; }
    QProgressBar* ThumbProgressBar() const { return thumbProgressBar_; }
    QSlider* ThumbSizeSlider() const { return thumbSizeSlider_; }
    QWidget* StretchLeft() const { return stretchLeft_; }
    QWidget* StretchRight() const { return stretchRight_; }
    // The views' context action "&Recover..."; its owner connects it.
    // The context menus' two entries: "Recover..." saves what is checked, as
    // the Recover button does; "Recover Selected..." the row under the click.
    QAction* RecoverAction() const { return recoverAction_; }
    QAction* RecoverSelectedAction() const { return recoverSelectedAction_; }
    QList<QAction*> MenuActions() const { return {recoverAction_, recoverSelectedAction_}; }
    // The thumbnail size slider and its two zoom pictures.
    void SetZoomVisible(bool visible);

public slots:
    void OpenHelp();
    void OnAbout();
    // Refused while a worker runs, a view fills or a media preview runs.
    void OnPreferences();

private:
    QMainWindow& window_;
    Hooks hooks_;
    QToolBar* bar_ = nullptr;
    QPushButton* backButton_ = nullptr;
    QPushButton* runButton_ = nullptr;
    QPushButton* aboutButton_ = nullptr;
    QPushButton* preferencesButton_ = nullptr;
    QPushButton* helpButton_ = nullptr;
    QPushButton* iconViewButton_ = nullptr;
    QPushButton* detailsViewButton_ = nullptr;
    QPushButton* columnViewButton_ = nullptr;
    QPushButton* coverFlowViewButton_ = nullptr;
    QLabel* thumbZoomBox_ = nullptr;
    QProgressBar* thumbProgressBar_ = nullptr;
    QSlider* thumbSizeSlider_ = nullptr;
    QLabel* zoomOutIcon_ = nullptr;
    QLabel* zoomInIcon_ = nullptr;
    QWidget* stretchLeft_ = nullptr;
    QWidget* stretchRight_ = nullptr;
    QAction* recoverAction_ = nullptr;
    QAction* recoverSelectedAction_ = nullptr;
};
