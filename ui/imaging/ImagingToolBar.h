#pragma once
// The tool bar of the imaging pages: "Back" and "Continue", then
// "Preferences", "About" and "Help", with their border images and tool
// tips, as every task page carries it.

class QMainWindow;
class QPushButton;
class QToolBar;

struct ImagingToolBar {
    QToolBar* Bar = nullptr;
    QPushButton* Back = nullptr;
    QPushButton* Continue = nullptr;
    QPushButton* Preferences = nullptr;
    QPushButton* About = nullptr;
    QPushButton* Help = nullptr;
};

ImagingToolBar MakeImagingToolBar(QMainWindow* window);

// Centres a task page on the desktop, 50 pixels left of the middle.
void PlaceTaskPage(QMainWindow* window);
