/*
 * Plays one audio or video file at a time and owns it on disk: the file is deleted when a load of
 * another path replaces it, on a stop or on destruction. A load hands the file to the player, then
 * runs a local event loop until the player accepts or rejects it or time runs out, and leaves the
 * verdict in failed_ and the caller's flag. An error after a good load takes a second, queued path
 * that ends in failedLate.
 */
#include "preview/MovieWidget.h"

#include <QAudioOutput>
#include <QEventLoop>
#include <QFile>
#include <QHBoxLayout>
#include <QMediaPlayer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

MovieWidget::MovieWidget(QWidget* parent) : QWidget(parent)
{
    player_ = new QMediaPlayer(this);
    audio_ = new QAudioOutput(this);
    player_->setAudioOutput(audio_);
    video_ = new QVideoWidget(this);
    player_->setVideoOutput(video_);
    bar_ = new QWidget(this);
    playButton_ = new QPushButton(tr("Pause"), bar_);
    position_ = new QSlider(Qt::Horizontal, bar_);
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(playButton_);
    row->addWidget(position_, 1);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(video_, 1);
    box->addWidget(bar_);
    connect(playButton_, &QPushButton::clicked, this, [this] {
        if (player_->playbackState() == QMediaPlayer::PlayingState) player_->pause();
        else player_->play();
    });
    connect(player_, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState s) {
        playButton_->setText(s == QMediaPlayer::PlayingState ? tr("Pause") : tr("Play"));
    });
    // The slider counts tenths of a second, the player milliseconds: 90,000 ms give a range of 0
    // to 900, and slider value 450 seeks to 45,000 ms.
    connect(player_, &QMediaPlayer::durationChanged, this, [this](qint64 d) { position_->setRange(0, int(d / 100)); });
    connect(player_, &QMediaPlayer::positionChanged, this, [this](qint64 p) {
        if (!position_->isSliderDown()) position_->setValue(int(p / 100));
    });
    // GStreamer may take a file as loaded and only then find it is no movie.
    connect(player_, &QMediaPlayer::errorOccurred, this, [this] {
        // Errors during a load are judged by loadMovie; after a failure or a stop there is nothing
        // left to report.
        if (loading_ || failed_ || path_.isEmpty()) return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Several errors may be queued before this runs; the first sets failed_, so the
                // others end here and failedLate is not repeated.
                if (failed_ || path_.isEmpty()) return;
                player_->stop();
                player_->setSource(QUrl());
                failed_ = true;
                emit failedLate();
                if (FailedFlag) *FailedFlag = true;
            },
            Qt::QueuedConnection);
    });
    connect(position_, &QSlider::sliderMoved, this, [this](int v) { player_->setPosition(qint64(v) * 100); });
}

MovieWidget::~MovieWidget() { stopMovie(); }

void MovieWidget::setNativeControlsVisible(bool visible)
{
    controlsVisible_ = visible;
    bar_->setVisible(visible);
}

void MovieWidget::loadMovie(QString path)
{
    failed_ = false;
    if (FailedFlag) *FailedFlag = false;
    const QString previous = path_;
    loading_ = true;
    player_->setSource(QUrl::fromLocalFile(path));
    // The player decides on its own thread; callers read the verdict at once.
    QEventLoop wait;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &wait, &QEventLoop::quit);
    auto decided = [this] {
        const QMediaPlayer::MediaStatus s = player_->mediaStatus();
        return s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::InvalidMedia || s == QMediaPlayer::BufferedMedia ||
               player_->error() != QMediaPlayer::NoError;
    };
    connect(player_, &QMediaPlayer::mediaStatusChanged, &wait, [&] {
        if (decided()) wait.quit();
    });
    connect(player_, &QMediaPlayer::errorOccurred, &wait, &QEventLoop::quit);
    // The verdict may already have come inside setSource, before the connections above; waiting
    // then could last until the timeout.
    if (!decided()) {
        timer.start(kLoadTimeoutMs);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // No verdict within kLoadTimeoutMs counts as a failure too.
    failed_ =
        player_->mediaStatus() == QMediaPlayer::InvalidMedia || player_->error() != QMediaPlayer::NoError || !decided();
    loading_ = false;
    if (FailedFlag) *FailedFlag = failed_;
    // Kept even after a failure, so that the next load or stopMovie still deletes the file.
    path_ = path;
    // GStreamer may open the file again: the old one goes only now.
    if (!previous.isEmpty() && previous != path) QFile::remove(previous);
    if (failed_) player_->setSource(QUrl());
    else player_->play();
}

void MovieWidget::stopMovie()
{
    if (player_) {
        // The player lets go of the source before its file is deleted; a second call finds path_
        // empty and deletes nothing.
        player_->stop();
        player_->setSource(QUrl());
    }
    if (!path_.isEmpty()) QFile::remove(path_);
    path_.clear();
}
