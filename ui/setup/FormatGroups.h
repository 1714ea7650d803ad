#pragma once
// The Photo, Audio and Video boxes of the task pages: one box switches a
// group of header records on or off.

#include <cstdint>

class QCheckBox;

// Sets IsEnabled of every record of the group in the full header list and
// of the first active record with the same format id as each of them.
void SetHeaderGroupEnabled(uint8_t group, bool enabled);

// A click on the group's box: the box shows its new state in full (never
// partly ticked) and the group is switched with it.
void CheckFormatGroup(QCheckBox* box, uint8_t group, bool checked);
