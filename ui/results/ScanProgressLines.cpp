/*
 * Turns progress signals into the position of one bar and the text of seven labels. A phase begins
 * by setting a maximum, which empties the bar and picks a scale that fits its int range; absolute
 * values or single steps then move it, and the percentage text is read back from the bar. The
 * unscaled count is kept beside the bar, so that steps can build on it. Resume reports take a
 * slower path: the newest is stored and drawn at once or by a single-shot timer. Setting a maximum
 * or resetting the bar cancels that timer.
 */
#include "ui/results/ScanProgressLines.h"

#include "session/ScanSession.h"
#include "devices/SizeText.h"
#include "ui/results/ResultsLook.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <climits>
#include <utility>

namespace {

// Resume progress is shown at most this often.
constexpr int kResumeLinesMs = 100;

// The fixed run of blanks between a line's caption and its value.
QString Blanks(int n) { return QString(n, QLatin1Char(' ')); }

}  // namespace

ScanProgressLines::ScanProgressLines(ScanSession& session) : QObject(nullptr), session_(session)
{
    for (QLabel** line : {&statusLine_, &progressLine_, &itemsFoundLine_, &scanTypeLine_, &driveInfoLine_,
                          &elapsedLine_, &remainingLine_}) {
        *line = new QLabel();
        (*line)->setFont(resultslook::PanelFont(11));
        (*line)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        resultslook::SetTextColour(*line, QColor(2, 2, 2), QColor(69, 69, 69));
    }
    bar_ = new QProgressBar();
    // Hiding the text on the bar does not stop text() from composing it; WriteProgressLine puts it
    // in a label instead.
    bar_->setTextVisible(false);
    bar_->reset();
    bar_->setStyleSheet(QString::fromLatin1(resultslook::kBlueBarSheet).arg(QString()));
    resumeLater_.setSingleShot(true);
    connect(&resumeLater_, &QTimer::timeout, this, &ScanProgressLines::ShowResumeProgress);
}

// The widgets go with the window they were laid out in.
ScanProgressLines::~ScanProgressLines() = default;

QList<QLabel*> ScanProgressLines::Lines() const
{
    return {statusLine_, progressLine_, itemsFoundLine_, elapsedLine_, remainingLine_, scanTypeLine_, driveInfoLine_};
}

// Leaves the maximum and shift_ as they are. A waiting resume report is dropped, or its timer
// would refill the emptied bar.
void ScanProgressLines::ResetBar()
{
    resumeLater_.stop();
    bar_->reset();
    value_ = -1;
}

void ScanProgressLines::Clear()
{
    ResetBar();
    shift_ = 0;
}

void ScanProgressLines::ShowStartLines(const QString& driveInfo, bool wholeRange)
{
    bar_->show();
    statusLine_->show();
    // Hidden first, so that lines left from an earlier scan stay away until a signal writes them
    // again.
    for (QLabel* line : {progressLine_, itemsFoundLine_, scanTypeLine_, driveInfoLine_, elapsedLine_, remainingLine_})
        line->hide();
    driveInfoLine_->setText(QFontMetrics(driveInfoLine_->font()).elidedText(driveInfo, Qt::ElideRight, 570));
    driveInfoLine_->show();
    scanTypeLine_->setText(tr("Scan Type:") + Blanks(31) + (wholeRange ? tr("Full Disk") : tr("Selected Region")));
    scanTypeLine_->show();
}

void ScanProgressLines::ShowItemsFound(const QString& text)
{
    if (text.isEmpty()) {
        itemsFoundLine_->hide();
        return;
    }
    itemsFoundLine_->setText(tr("Items Found:") + Blanks(27) + text);
    itemsFoundLine_->show();
}

void ScanProgressLines::SetBarMaximum(quint64 maximum)
{
    // Reset first: each phase starts from an empty bar. A maximum past the
    // int range is shifted until it fits, and every value with it. A
    // value still waiting is of the phase before.
    resumeLater_.stop();
    bar_->reset();
    // For a maximum of 5,000,000,000 the shift ends at 2 and the bar's maximum is 1,250,000,000; a
    // value of 3,000,000,000 then becomes 750,000,000, which is 60%.
    shift_ = 0;
    while ((maximum >> shift_) > quint64(INT_MAX)) ++shift_;
    bar_->setMaximum(int(maximum >> shift_));
    // One below zero, so the first single step lands on 0.
    value_ = -1;
}

// Negative values and those still too large after the shift are dropped. The unshifted value is
// kept because single steps would vanish in the shift: with a shift of 2, four of them move the
// bar by one.
void ScanProgressLines::SetBarValue(qint64 value)
{
    if (value < 0) return;
    const qint64 shifted = value >> shift_;
    if (shifted > INT_MAX) return;
    // The bar ignores a value outside its range; the count stays with it.
    bar_->setValue(int(shifted));
    // At a maximum of 100, a step to 101 is refused by the bar, so value_ stays at 100 instead of
    // running ahead.
    if (bar_->value() == int(shifted)) value_ = value;
}

// Call it after SetBarValue, since the percentage comes from the bar's current position.
void ScanProgressLines::WriteProgressLine()
{
    progressLine_->setText(tr("Progress:") + Blanks(33) + bar_->text());
    progressLine_->show();
}

void ScanProgressLines::OnProgressMaxValueForFile(ulong maximum) { SetBarMaximum(maximum); }
void ScanProgressLines::SetMaxProgress(ulong maximum) { SetBarMaximum(maximum); }
void ScanProgressLines::OnResumeMaxProgress(uint maximum) { SetBarMaximum(maximum); }
void ScanProgressLines::OnProgressEntry() { SetBarMaximum(100); }
// Moves the bar only; SetStepProgressBar also rewrites the percentage line.
void ScanProgressLines::OnProgressValue() { SetBarValue(value_ + 1); }

void ScanProgressLines::OnProgressValueForSearching(ulong value)
{
    // Capped before the cast, as a larger unsigned value would turn negative.
    SetBarValue(qint64(std::min<quint64>(value, quint64(INT64_MAX))));
    WriteProgressLine();
}

void ScanProgressLines::SetStepProgressBar()
{
    SetBarValue(value_ + 1);
    WriteProgressLine();
}

// Does not show the line, so it relies on ShowStartLines or another method having done so.
void ScanProgressLines::OnProcessInfo(QString text)
{
    statusLine_->setText(tr("Scanning Status:") + Blanks(21) + text);
}

void ScanProgressLines::OnProcessInfo(QString text, QString elapsed, QString remaining)
{
    statusLine_->setText(tr("Scanning Status:") + Blanks(21) + text);
    WriteTimeLines(elapsed, remaining);
}

void ScanProgressLines::WriteTimeLines(const QString& elapsed, const QString& remaining)
{
    elapsedLine_->setText(tr("Time Elapsed:") + Blanks(26) + elapsed);
    elapsedLine_->show();
    remainingLine_->setText(tr("Estimated Time Remaining:") + Blanks(2) + remaining);
    remainingLine_->show();
}

void ScanProgressLines::SetSectorReadAndFileFolder(QString caption, QString value, ulong done, QString elapsed,
                                                   QString remaining)
{
    // The thread's own caption takes the place of "Scanning Status:".
    statusLine_->setText(caption + Blanks(21) + value);
    statusLine_->show();
    SetBarValue(qint64(std::min<quint64>(done, quint64(INT64_MAX))));
    WriteProgressLine();
    WriteTimeLines(elapsed, remaining);
}

// Keeps only the latest report. If one was drawn at 0 ms, a report at 30 ms starts a 70 ms timer,
// and one at 60 ms just replaces the stored value and text that the timer will draw.
void ScanProgressLines::OnResumeProgress(ulong value, QString foundText)
{
    resumeValue_ = value;
    resumeText_ = std::move(foundText);
    if (resumeLater_.isActive()) return;
    // With nothing drawn yet the clock is invalid, and the full interval counts as passed.
    const qint64 since = resumeShown_.isValid() ? resumeShown_.elapsed() : kResumeLinesMs;
    if (since < kResumeLinesMs) {
        resumeLater_.start(int(kResumeLinesMs - since));
        return;
    }
    ShowResumeProgress();
}

void ScanProgressLines::ShowResumeProgress()
{
    // Restarted for direct and timed drawings alike, so the interval runs from the last one.
    resumeShown_.start();
    SetBarValue(qint64(std::min<quint64>(resumeValue_, quint64(INT64_MAX))));
    WriteProgressLine();
    itemsFoundLine_->setText(tr("Items Found:") + Blanks(27) + resumeText_);
    itemsFoundLine_->show();
}

void ScanProgressLines::ShowInsertingStatus()
{
    const QString text = tr("Scanning Status:") + Blanks(21) + tr("Inserting data from saved scan information");
    statusLine_->setText(QFontMetrics(statusLine_->font()).elidedText(text, Qt::ElideRight, 570, Qt::TextWrapAnywhere));
    statusLine_->show();
    for (QLabel* line : {progressLine_, itemsFoundLine_, scanTypeLine_, driveInfoLine_, elapsedLine_, remainingLine_})
        line->hide();
}

void ScanProgressLines::SetStatusMsg()
{
    const ScanTotals& t = session_.Totals();
    // Negative counts become 0 before the unsigned cast, which would make them huge.
    itemsFoundLine_->setText(tr("Items Found:") + Blanks(27) +
                             TotalsText(t.FoundBytes, uint64_t(std::max(int(t.FoundFiles.load()), 0)),
                                        uint64_t(std::max(int(t.FoundFolders.load()), 0))));
    if (!itemsFoundLine_->isVisible()) itemsFoundLine_->show();
}
