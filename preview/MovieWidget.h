#pragma once
// The movie view of the audio and video previews: a player with its own
// control bar (play/pause and a position slider). A load waits until the
// player knows whether it can play the file, so callers can read the
// failure flag right after asking for it.

#include <QSize>
#include <QString>
#include <QWidget>
#include <atomic>

class QAudioOutput;
class QMediaPlayer;
class QPushButton;
class QSlider;
class QVideoWidget;

class MovieWidget : public QWidget {
    Q_OBJECT
public:
    explicit MovieWidget(QWidget* parent = nullptr);
    ~MovieWidget() override;

    // Set when no movie could be made of the last load (not owned; may be null).
    std::atomic<bool>* FailedFlag = nullptr;
    // Longest wait for the player's verdict on a file.
    static constexpr int kLoadTimeoutMs = 3000;

    bool nativeControlsVisible() const { return controlsVisible_; }
    void setNativeControlsVisible(bool visible);
    QSize sizeHint() const override { return QSize(350, 225); }
    QString CurrentPath() const { return path_; }
    QMediaPlayer* Player() const { return player_; }

signals:
    // The player gave up on a file after its load had been taken as playable.
    void failedLate();

public slots:
    // Plays path; the file of the previous load is deleted once this one is in.
    void loadMovie(QString path);
    // Stops and deletes the file being shown.
    void stopMovie();

private:
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* audio_ = nullptr;
    QVideoWidget* video_ = nullptr;
    QWidget* bar_ = nullptr;
    QPushButton* playButton_ = nullptr;
    QSlider* position_ = nullptr;
    bool controlsVisible_ = true;
    bool failed_ = false;
    bool loading_ = false;
    QString path_;
};
