#pragma once
// A splitter whose handles are a thin line (side by side) or a shaded bar
// (one above the other).

#include <QSplitter>
#include <QSplitterHandle>

class MacSplitterHandle : public QSplitterHandle {
    Q_OBJECT
public:
    MacSplitterHandle(Qt::Orientation orientation, QSplitter* parent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class MacSplitter : public QSplitter {
    Q_OBJECT
public:
    explicit MacSplitter(QWidget* parent = nullptr);

protected:
    QSplitterHandle* createHandle() override;
};
