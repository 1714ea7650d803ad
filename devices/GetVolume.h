#pragma once
// Enumeration of drives and volumes into the drive list.

class GetVol {
public:
    GetVol();
    // Rebuilds the drive list: every whole disk, then the volumes of each.
    void GetVolumes();
};
