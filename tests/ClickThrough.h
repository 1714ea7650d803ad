// A click or key as the user gives it: sent to the shown top-level window at
// the target's centre, so whatever really lies on top at that point gets it.
#pragma once

#include <QTest>
#include <QWidget>
#include <QWindow>

namespace kvtest {

// Waits until every event posted to this thread so far has been delivered
// (the queued signals of a worker that has finished among them): a marker
// posted now comes after them.
inline bool DeliverPosted(int timeoutMs = 30000)
{
    bool delivered = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&delivered] { delivered = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return delivered; }, timeoutMs);
}

inline QPoint CentreInWindow(const QWidget* target, QPoint at = QPoint(-1, -1))
{
    if (at == QPoint(-1, -1)) at = target->rect().center();
    return target->mapTo(target->window(), at);
}

// True when the top-level window passes a click at target's centre on to
// target itself (or one of its children).
inline bool ReachesTarget(QWidget* target, QPoint at = QPoint(-1, -1))
{
    QWidget* top = target->window();
    QWidget* hit = top->childAt(CentreInWindow(target, at));
    return hit == target || (hit && target->isAncestorOf(hit));
}

inline void ClickThroughWindow(QWidget* target, QPoint at = QPoint(-1, -1))
{
    QWidget* top = target->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, CentreInWindow(target, at));
    QCoreApplication::processEvents();
}

}  // namespace kvtest
