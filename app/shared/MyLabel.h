#pragma once
// A label that can be clicked like a button (pictures used as links).

#include <QLabel>

class MyLabel : public QLabel {
    Q_OBJECT
public:
    MyLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    // Emits clicked() and keeps the press from the label's own handling.
    void mousePressEvent(QMouseEvent* event) override;
};
