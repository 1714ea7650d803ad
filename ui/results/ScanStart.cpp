#include "ui/results/ScanResults.h"

// Stand-ins: the scan starts are completed with the scan life cycle.
void ScanResults::StartScan(quint64, quint64) {}
void ScanResults::StartVolumeScan(quint64, quint64) {}
void ScanResults::StartResume(const QString&) {}
