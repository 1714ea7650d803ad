#include "ui/setup/SectorSpinBox.h"

#include <QLineEdit>
#include <algorithm>

namespace {

// The digits of text as a number; false when it has anything else, is empty
// or passes 64 bits.
bool ParseSector(const QString& text, uint64_t& out)
{
    if (text.isEmpty()) return false;
    uint64_t v = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        const uint64_t d = uint64_t(c.unicode() - '0');
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

}  // namespace

SectorSpinBox::SectorSpinBox(QWidget* parent) : QAbstractSpinBox(parent)
{
    setKeyboardTracking(false);
    connect(this, &QAbstractSpinBox::editingFinished, this, &SectorSpinBox::Commit);
    ShowValue();
}

void SectorSpinBox::setRange(uint64_t min, uint64_t max)
{
    min_ = min;
    max_ = std::max(min, max);
    setValue(std::clamp(value_, min_, max_));
    ShowValue();
}

QString SectorSpinBox::cleanText() const { return lineEdit()->text().trimmed(); }

void SectorSpinBox::setValue(uint64_t value)
{
    value = std::clamp(value, min_, max_);
    const bool changed = value != value_;
    value_ = value;
    ShowValue();
    if (changed) emit valueChanged(value_);
}

void SectorSpinBox::stepBy(int steps)
{
    // Steps stop at the ends instead of wrapping through unsigned arithmetic.
    uint64_t v = value_;
    if (steps < 0) v -= std::min(v - min_, uint64_t(-int64_t(steps)));
    else v += std::min(max_ - v, uint64_t(steps));
    setValue(v);
    selectAll();
}

QAbstractSpinBox::StepEnabled SectorSpinBox::stepEnabled() const
{
    StepEnabled e = StepNone;
    if (value_ > min_) e |= StepDownEnabled;
    if (value_ < max_) e |= StepUpEnabled;
    return e;
}

QValidator::State SectorSpinBox::validate(QString& input, int&) const
{
    const QString text = input.trimmed();
    if (text.isEmpty()) return QValidator::Intermediate;
    uint64_t v = 0;
    if (!ParseSector(text, v)) return QValidator::Invalid;
    // Below the minimum may still grow into the range as digits follow.
    if (v > max_ && text.size() > 1) return QValidator::Intermediate;
    return v >= min_ && v <= max_ ? QValidator::Acceptable : QValidator::Intermediate;
}

void SectorSpinBox::fixup(QString& input) const
{
    uint64_t v = 0;
    if (ParseSector(input.trimmed(), v)) input = QString::number(std::clamp(v, min_, max_));
}

QSize SectorSpinBox::sizeHint() const
{
    QSize hint = QAbstractSpinBox::sizeHint();
    const int digits = fontMetrics().horizontalAdvance(QString(QString::number(max_).size() + 1, QLatin1Char('9')));
    hint.setWidth(std::max(hint.width(), digits + 30));
    return hint;
}

void SectorSpinBox::Commit()
{
    uint64_t v = 0;
    if (ParseSector(cleanText(), v)) setValue(v);
    // An emptied box stays empty: the page treats it as no choice.
}

void SectorSpinBox::ShowValue()
{
    const QString text = QString::number(value_);
    if (lineEdit()->text() != text) lineEdit()->setText(text);
}
