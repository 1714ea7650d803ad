/*
 * Builds a fixed-size tool bar and positions a window on the primary screen. The file-local
 * helpers make the style sheets, buttons, spacers and button rows; MakeImagingToolBar joins them
 * and returns plain pointers, which the Qt parent chain under the window owns. No signals are
 * connected here, so the caller wires the buttons through the returned struct.
 */
#include "ui/imaging/ImagingToolBar.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>
#include <QWidget>

namespace {

// A null pressed or disabled name leaves that rule out, so the button keeps its normal image in
// that state. Back passes null for pressed and gets two rules, Preferences gets three.
QString Images(const char* normal, const char* pressed, const char* disabled)
{
    const QString base = QStringLiteral(":/images/Resources/");
    QString s = QStringLiteral("QPushButton{border-image:url(%1%2);}").arg(base, QLatin1String(normal));
    if (pressed) s += QStringLiteral("QPushButton:pressed{border-image:url(%1%2);}").arg(base, QLatin1String(pressed));
    if (disabled)
        s += QStringLiteral("QPushButton:disabled{border-image:url(%1%2);}").arg(base, QLatin1String(disabled));
    return s;
}

QPushButton* Button(QWidget* parent, const QString& tip, int w, int h, const QString& style)
{
    auto* b = new QPushButton(parent);
    b->setFixedSize(w, h);
    b->setToolTip(tip);
    // A click leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(style);
    return b;
}

// Made without a parent; the tool bar takes ownership when addWidget receives it.
QWidget* Spacer(int w)
{
    auto* s = new QWidget;
    s->setFixedSize(w, 1);
    return s;
}

// A fixed-size holder whose buttons sit side by side, spacing apart.
QHBoxLayout* ButtonRow(QWidget* holder, int w, int h, int spacing)
{
    holder->setFixedSize(w, h);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

}  // namespace

ImagingToolBar MakeImagingToolBar(QMainWindow* window)
{
    ImagingToolBar t;
    t.Bar = new QToolBar(QObject::tr("Show ToolBar"), window);
    t.Bar->setWindowTitle(QObject::tr("Show ToolBar"));
    t.Bar->setIconSize(QSize(43, 25));
    t.Bar->setMovable(false);
    // Has an effect on macOS only.
    window->setUnifiedTitleAndToolBarOnMac(true);
    window->addToolBar(t.Bar);

    auto* left = new QWidget;
    QHBoxLayout* l = ButtonRow(left, 55, 25, 12);
    t.Back = Button(left, QObject::tr("Back"), 26, 24, Images("img_Back.png", nullptr, "img_BackDisable.png"));
    t.Continue = Button(left, QObject::tr("Continue"), 26, 24, Images("img_Run.png", nullptr, "img_RunDisable.png"));
    l->addWidget(t.Back);
    l->addWidget(t.Continue);

    auto* right = new QWidget;
    QHBoxLayout* r = ButtonRow(right, 160, 25, 0);
    t.Preferences =
        Button(right, QObject::tr("Preferences"), 43, 25,
               Images("img_MainSettings.png", "img_MainSettingsPressed.png", "img_MainSettingsDisable.png"));
    t.About = Button(right, QObject::tr("About"), 43, 25,
                     Images("img_About.png", "img_AboutPressed.png", "img_AboutDisable.png"));
    t.Help = Button(right, QObject::tr("Help"), 43, 25,
                    Images("img_Help.png", "img_HelpPressed.png", "img_HelpDisable.png"));
    r->addWidget(t.Preferences);
    r->addWidget(t.About);
    r->addWidget(t.Help);

    t.Bar->addWidget(left);
    t.Bar->addWidget(Spacer(274));
    t.Bar->addWidget(right);
    t.Bar->addWidget(Spacer(282));
    return t;
}

void PlaceTaskPage(QMainWindow* window)
{
    // Without a screen the window stays where it is.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect desk = screen->availableGeometry();
    // Uses the window's current size, so size it before this call. An 800-pixel window on a
    // 1440-pixel desktop starting at 0 goes to x = 320 - 50 = 270.
    window->move(desk.x() + (desk.width() - window->width()) / 2 - 50,
                 desk.y() + (desk.height() - window->height()) / 2);
}
