#pragma once
// The results window's cover flow: the picture-flow widget with the window's
// key handling. Slides carry the full 64-bit item id and a title; the
// window hands its picture look-up in as SlideRequest.

#include "preview/PictureFlow.h"

class Browser : public PictureFlow {
    Q_OBJECT
public:
    explicit Browser(QWidget* parent = nullptr);

public slots:
    void KeyPressSlot(QKeyEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
