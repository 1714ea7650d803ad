/*
 * Restores a window's stored size, then watches its resize events through an event filter that
 * writes each new size to the geometry store while the window is visible.
 */
#include "app/shared/WindowPlace.h"

#include "app/shared/SettingsStores.h"

#include <QEvent>
#include <QObject>
#include <QResizeEvent>
#include <QWidget>
#include <utility>

namespace {

QString SizeKey(const QString& key) { return key + QStringLiteral("/size"); }

class SizeKeeper final : public QObject {
public:
    // The window is also the QObject parent, so Qt deletes the keeper with it.
    SizeKeeper(QWidget* window, QString key) : QObject(window), window_(window), key_(std::move(key)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only a shown window's size is the user's: layouts resize hidden ones.
        if (watched == window_ && event->type() == QEvent::Resize && window_->isVisible()) {
            const QSize size = static_cast<QResizeEvent*>(event)->size();
            if (size != saved_) {
                // Remembered so that a repeated event with the same size causes no second write.
                saved_ = size;
                OpenGeometryStore()->setValue(SizeKey(key_), size);
            }
        }
        // False passes the event on, so the window still handles its own resize.
        return false;
    }

private:
    QWidget* window_;
    QString key_;
    QSize saved_;
};

}  // namespace

void RememberWindowSize(QWidget* window, const QString& key)
{
    const QSize saved = OpenGeometryStore()->value(SizeKey(key)).toSize();
    if (saved.isValid()) window->resize(saved.expandedTo(window->minimumSize()));
    window->installEventFilter(new SizeKeeper(window, key));
}
