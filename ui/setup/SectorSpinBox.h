#pragma once
// A spin box of 64-bit sector numbers: a QSpinBox holds 32 bits, and a disk
// over 1 TiB has sector numbers past them. It takes digits only; the value
// changes, and valueChanged() fires, on a step, setValue() or when typing
// ends (Return or leaving the box), never on each keystroke, so typing
// "612" passes through no 6 and 61.

#include <QAbstractSpinBox>
#include <cstdint>

class SectorSpinBox : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit SectorSpinBox(QWidget* parent = nullptr);

    uint64_t value() const { return value_; }
    uint64_t minimum() const { return min_; }
    uint64_t maximum() const { return max_; }
    // The value is kept inside the new range.
    void setRange(uint64_t min, uint64_t max);
    // The typed text, as it stands (it may not be committed yet).
    QString cleanText() const;
    using QAbstractSpinBox::lineEdit;

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    QSize sizeHint() const override;

public slots:
    void setValue(uint64_t value);

signals:
    void valueChanged(uint64_t value);

protected:
    StepEnabled stepEnabled() const override;

private:
    void Commit();
    void ShowValue();

    uint64_t value_ = 0;
    uint64_t min_ = 0;
    uint64_t max_ = 0;
};
