#pragma once
// Whether the source of a saved scan is attached again, and where: device
// names change between starts, so disks and volumes are found by what they
// are (model and serial, size text, first sector), images by their path.

#include "devices/DriveRecord.h"

#include <QString>

// True when the saved source is present now. An image path of ours is
// opened as a drive first (its volumes join the drive list).
bool FindSavedDrive(const DriveRecord& saved);
// The device path of the attached disk or volume that matches the saved
// one; empty when none does (optical discs and images are never matched here).
QString FindMatchingDevicePath(const DriveRecord& saved);
// The saved device path of a record as text.
QString SavedDevicePath(const DriveRecord& r);
// Renews the record's device path when a matching disk or volume is attached.
void RenewDevicePath(DriveRecord& r);
