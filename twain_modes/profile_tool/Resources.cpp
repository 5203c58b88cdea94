// The profile tool's own resources: its strings, the error-message texts and dialog 102.
// The error-message texts are the tool's own English wording; a language module may bring
// others.
#include "ToolResources.h"
#include "ui/ui.h"
#include "win32/resources.h"

// Texts 102 to 139 are picked by number in CScanProc::ShowErrorBox, so a number must keep its
// meaning there. Text 130 is the frame for many of the others: error kind 17 puts text 129 into
// it, giving "An error occurred." and, on the next line, "A double feed was detected by the
// sensor." Only the first %s of a text is replaced, by plain insertion and not by printf, and a
// text without one drops the inserted part. Text 104 is shown with Yes and No buttons, so it has
// to remain a question.
PLATFORM_STRING_TABLE(
    {2000, "Tavolin QZ Manager Profile Creation Tool"},
    {2001, "Open the Tavolin IP window"},
    {2002, "Close"},
    {2003, "Export"},
    {2004, "Import"},
    {2005, "This tool is already running."},
    {102, "An unexpected error occurred. (%s)"},
    {103, "The scanner cannot be found. Check that the scanner is connected and turned on."},
    {104, "A paper jam occurred. Remove the jammed paper.\nDo you want to continue?"},
    {106, "The scanner is being used by another application."},
    {107, "A double feed was detected."},
    {108, "The operation could not be completed."},
    {109, "The scanner cover is open."},
    {110, "The file could not be written. Check the free disk space and the access rights."},
    {129, "A double feed was detected by the sensor."},
    {130, "An error occurred.\n%s"},
    {131, "There is no paper in the feeder."},
    {132, "The scanner's memory is insufficient."},
    {133, "The scanning was stopped."},
    {134, "A hardware error occurred. Turn the scanner off and on again."},
    {135, "There is not enough memory."},
    {136, "The scanner did not accept the request."},
    {137, "The Tavolin IP data source could not be opened."},
    {138, "The operation failed: %s"},
    {139, "The scanner's consumables must be replaced."});

namespace {
using namespace profiletool;
// The dialog code finds controls by the named ids; those with -1 are not looked up. The spaces in
// step 4 leave room for the icon: the placeholder sits in that row at 56, 116 and marks the spot,
// and PlaceStepIcon later moves the icon there from 265, 236. The model box is hidden at start-up
// but must stay, because SelectedModel reads the scanner name from it.
const DLGCONTROL_ENTRY kProfileDialog[] = {
    {-1, WC_STATICA, "This tool creates a profile for Tavolin IP which Tavolin QZ Manager uses.", 22, 7, 309, 16, TRUE},
    {-1, WC_STATICA, "Procedure", 134, 34, 86, 8, TRUE},
    {-1, WC_STATICA,
     "1. When editing an exported Tavolin IP profile, click the [Import a Tavolin IP Profile] button to import the "
     "profile",
     30, 45, 264, 24, TRUE},
    {-1, WC_STATICA, "2. Click the [Open the Tavolin IP window] button to display the Setup Dialog Box", 30, 74, 264, 16,
     TRUE},
    {-1, WC_STATICA, "3. Change the scan settings in the Setup Dialog Box", 30, 95, 264, 16, TRUE},
    {-1, WC_STATICA, "4. Click      to create new profile or to overwrite a profile", 30, 116, 264, 16, TRUE},
    {IDC_STEP_PLACEHOLDER, WC_STATICA, "", 56, 116, 8, 8, FALSE},
    {-1, WC_STATICA, "5. Click the [OK] button to close the Tavolin IP window", 30, 137, 264, 16, TRUE},
    {-1, WC_STATICA, "6. Click the [Export a Tavolin IP Profile] button to export a saved profile", 30, 158, 264, 16, TRUE},
    {-1, WC_STATICA,
     "7. Click the [Import a profile] button on the Tavolin QZ Manager Profile List window to import an exported "
     "profile",
     30, 179, 264, 24, TRUE},
    {IDC_MODEL, WC_COMBOBOXA, "", 84, 216, 116, 30, TRUE},
    {IDC_STEP_ICON, WC_STATICA, "", 265, 236, 20, 20, TRUE},
    {IDC_OPEN_WINDOW, WC_BUTTONA, "Open the Tavolin IP window", 64, 236, 149, 21, TRUE},
    {IDC_EXPORT, WC_BUTTONA, "Export a Tavolin IP Profile", 64, 258, 149, 21, TRUE},
    {IDC_IMPORT, WC_BUTTONA, "Import a Tavolin IP Profile", 64, 280, 149, 21, TRUE},
    {IDC_CLOSE, WC_BUTTONA, "Close", 218, 287, 50, 14, TRUE},
};
}  // namespace

// The count comes from the array, so a control can be added without changing it here.
PLATFORM_DIALOG_TABLE({IDD_QMTVIPPROFILE_DIALOG, "Tavolin QZ Manager Profile Creation Tool", kProfileDialog,
                       int(sizeof kProfileDialog / sizeof kProfileDialog[0])});
