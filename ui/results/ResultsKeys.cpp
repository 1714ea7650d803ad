/*
 * Binds window-wide shortcuts for help, quitting and marking everything to actions the results
 * window owns, and does the marking by checking the root folder and reporting it as a click.
 */
#include "ui/results/ResultsKeys.h"

#include "app/shared/GlobalApp.h"
#include "app/shared/ProgramKeys.h"
#include "ui/results/ResultsToolBar.h"

#include <QAction>
#include <QTreeWidgetItem>
#include <QWidget>

#include <utility>

ResultsKeys::ResultsKeys(QWidget& window, ResultsToolBar& toolBar, Links links)
    : QObject(&window), links_(std::move(links))
{
    auto make = [&window](const QString& text, const QKeySequence& keys) {
        auto* action = new QAction(text, &window);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        // The shortcut fires only through a widget that holds the action.
        window.addAction(action);
        return action;
    };
    help_ = make(tr("Help"), ProgramKeys::Help());
    quit_ = make(tr("Quit"), ProgramKeys::Quit());
    markAll_ = make(tr("Mark All"), ProgramKeys::MarkAll());
    connect(help_, &QAction::triggered, &toolBar, &ResultsToolBar::OpenHelp);
    connect(quit_, &QAction::triggered, this, [] { ProgramKeys::QuitProgram(); });
    connect(markAll_, &QAction::triggered, this, &ResultsKeys::MarkAll);
}

void ResultsKeys::MarkAll()
{
    if (GlobalApp::ViewFilling || GlobalApp::MediaPreviewRunning) return;
    QTreeWidgetItem* root = links_.Root();
    // A partly checked root passes and becomes fully checked.
    if (!root || !(root->flags() & Qt::ItemIsUserCheckable) || root->checkState(0) == Qt::Checked) return;
    root->setCheckState(0, Qt::Checked);
    // Setting the state in code emits no click, so the link is called by hand, after the new state
    // is in place.
    links_.ClickFolder(root);
}
