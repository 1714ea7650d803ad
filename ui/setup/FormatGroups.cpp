/*
 * Switches a group of header records on or off in the full list and the active list together, so a
 * click on a task page's box counts for the next scan without a separate apply step.
 */
#include "ui/setup/FormatGroups.h"

#include "app/shared/GlobalApp.h"
#include "carving/headers/HeaderRecord.h"
#include <QCheckBox>

void SetHeaderGroupEnabled(uint8_t group, bool enabled)
{
    const uint8_t flag = enabled ? 1 : 0;
    for (HeaderRecord* h = GlobalApp::HeaderRecords; h; h = h->Next) {
        if (h->Group != group) continue;
        h->IsEnabled = flag;
        for (HeaderRecord* a = GlobalApp::ActiveHeaderRecords; a; a = a->Next)
            if (a->FormatId == h->FormatId) {
                a->IsEnabled = flag;
                break;
            }
    }
}

void CheckFormatGroup(QCheckBox* box, uint8_t group, bool checked)
{
    box->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    SetHeaderGroupEnabled(group, checked);
}
