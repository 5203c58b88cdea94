// The module's own strings and dialog templates; a language module holds the same ids.
#include "ui/ui.h"
#include "win32/resources.h"

// The ids are the contract with the code: Session.cpp and ShellExt.cpp load 1402, 1405, 2516 and
// 4000 by number, so a text may change but its id must stay. Not every entry is for display. Those
// starting with SOFTWARE are registry paths that CRegAccess::KeyPath can load, so they must not be
// translated; changing 2089 moves the place where ChooseResourceModule looks for CplLanguage.
// LoadText falls back to this table for an id that a language module lacks, but KeyPath asks a
// single module, and a path lacking there makes the read or write fail.
PLATFORM_STRING_TABLE(
    {100, "kvxext"},
    // Sense texts.
    {1100, "NO SENSE"}, {1101, "JAM"}, {1102, "ADF cover open"}, {1103, "ADF empty"}, {1104, "ADF sprt"},
    {1105, "ADF hopper open"}, {1106, "ADF setup miss"}, {1107, "Endorser headcheck"}, {1151, "Blown carrier fuse"},
    {1152, "Blown heater fuse"}, {1153, "Blown ADF fuse"}, {1154, "Transporting trouble"},
    {1155, "Abnormal loghtdose"}, {1156, "Image transfer err"}, {1201, "Invalid command"},
    {1202, "Invalid CDB field"}, {1203, "Unsupported LUN"}, {1204, "Invalid parameter"},
    {1205, "Command sequence"}, {1206, "Message err"}, {1207, "Wrong window combination"},
    {1208, "No paper on ADF"}, {1209, "Device I/O error"}, {1210, "Device is not found"}, {1211, "Hardware error"},
    {1212, "Illegal request"}, {1213, "Device busy"}, {1214, "Unknown Error"},
    // Messages.
    {1401, "Write to EEPROM\nOK?"}, {1402, "Attention"},
    {1405, "Specified device can't use now.\nCheck device power-on, or is used by other application."},
    {2516, "This scanner model is not supported by these pages."},
    // Device Info labels and values.
    {2000, "Vendor Identification"}, {2001, "Product Identification"}, {2002, "Product Revision"},
    {2003, "Basic X Resolution"}, {2004, "Basic Y Resolution"}, {2005, "Maximum X Resolution"},
    {2006, "Maximum Y Resolution"}, {2007, "Minimum X Resolution"}, {2008, "Minimum Y Resolution"},
    {2010, "Window Width"}, {2011, "Window Length"}, {2013, "Black and White Support"},
    {2014, "Dither/Halftone Support"}, {2015, "Gray Scale Support"}, {2016, "RGB Color Support"},
    {2017, "Operator Panel"}, {2018, "Duplex"}, {2019, "Transparency"}, {2020, "Flatbed"},
    {2021, "Automatic Document Feeder"}, {2022, "Buffering Capability"}, {2023, "Brightness Steps"},
    {2024, "Threshold Steps"}, {2025, "Contrast Steps"}, {2026, "Number Of Resident Dither"},
    {2027, "Number Of Registable Dither"}, {2028, "Number Of Resident Gamma Function"},
    {2029, "Number Of Registable Gamma Function"}, {2030, "Reverse Image Format"}, {2031, "Dynamic Threshold"},
    {2032, "Simplified VRK"}, {2033, "Outline Extract"}, {2034, "Image Emphasis"}, {2035, "Automatic Separation"},
    {2036, "Mirror Image"}, {2037, "White Level Follower"}, {2038, "Sub Window"}, {2039, "Error Diffusion"},
    {2041, "Endorser"}, {2042, "Maximum Endorser Identifiers"}, {2044, "On Board IPC"}, {2045, "Interface"},
    {2046, "Electrical Endorser"}, {2047, "Miscellaneous"}, {2057, "Selective Edge Emphasis"}, {2058, "MH"},
    {2059, "MR"}, {2060, "MMR"}, {2061, "JBIG"}, {2062, "JPEG Base Line System"}, {2063, "JPEG Extended System"},
    {2064, "JPEG Independent Function"}, {2065, "Mechanical Endorser"}, {2066, "Stamper"}, {2069, "Yes"},
    {2070, "No"}, {2071, "Yes (IPC2/IPC2d)"}, {2072, "Yes (IPC3/IPC3d)"}, {2073, "dpi"}, {2074, "Steps"},
    {2075, "Standard Information"}, {2076, "Scanning Area"}, {2077, "Video Output"}, {2078, "Physical Function"},
    {2079, "Imaging"}, {2081, "Compression Function"}, {2084, "Max Paper Size"}, {2085, "A3/Double Letter Size"},
    {2086, "A4/Legal Size"}, {2087, "SCSI"}, {2088, "SCSI-I/SCSI-II"},
    {2089, "SOFTWARE\\MELKORA\\MELKORA STI TWAIN\\UserSet"},
    {2090, "SOFTWARE\\MELKORA\\MELKORA STI TWAIN\\UserSet\\LampTimer"}, {2091, "Yes (IPC4/IPC4d)"},
    {2092, "SOFTWARE\\MELKORA\\MELKORA STI TWAIN\\UserSet\\Diagnosis"}, {2094, "pixel"}, {2099, "USB"},
    {2100, "Initial Use"}, {2101, "Serial Number"}, {2110, "Function"}, {2111, "Support"},
    {2120, "Sleep Mode"}, {2121, "White/Black Back Ground Switch-able"}, {2122, "Multifeed Detection"},
    {2123, "Dropout Color"}, {2124, "Buffered Scan"}, {2125, "Blank Page Detection"},
    {2126, "Page End Detection"}, {2127, "Long Paper Scanning"}, {2128, "Batch Detection"},
    {2129, "Skew Detection"}, {2130, "Calibration"}, {2202, "Currently connected interface"}, {2203, "SCSI"},
    {2204, "USB 1.1"}, {2205, "USB 2.0"}, {2502, "SOFTWARE\\MELKORA\\MELKORA STI TWAIN\\Log"}, {2513, "Use LUT"},
    {2517, "SOFTWARE\\MELKORA\\MELKORA STI TWAIN\\Maintenance\\Pick"},
    {2518, "SOFTWARE\\MELKORA\\MELKORA STI TWAIN\\Maintenance\\Pad"},
    {2519, "SOFTWARE\\MELKORA\\Melkora TWAIN32\\Maintenance\\Pick"},
    {2520, "SOFTWARE\\MELKORA\\Melkora TWAIN32\\Maintenance\\Pad"}, {2521, "SCSI/USB"},
    {3000, "Firmware Version (SDC)"}, {3001, "Firmware Version (MDC)"}, {3002, "Endorser Firmware Version"},
    {3003, "Scanner Memory"}, {3004, "Serial No."},
    {4000, "Kvxacmgr..."},
    {4003, "SOFTWARE\\MELKORA\\MELKORA STI TWAIN\\Maintenance\\BrakeRoller"},
    {4004, "SOFTWARE\\MELKORA\\Melkora TWAIN32\\Maintenance\\BrakeRoller"},
    {4018, "A3/Double Letter Size (long)"}, {4019, "Image Processing Module Version"});

namespace {

// Controls of the Device Info dialog, as id, class, text, position and size. The label spans 8 to
// 20 vertically and the list starts at 24, both at left edge 8, so a label taller than 16 needs
// the list moved down. The list reaches 358 across and 264 down.
const DLGCONTROL_ENTRY kDeviceInfoControls[] = {
    {1005, WC_STATICA, "Device information:", 8, 8, 200, 12, TRUE},
    {1004, WC_LISTVIEWA, "", 8, 24, 350, 240, TRUE},
};
// A single 1 by 1 text control without text, shared by the four dialogs below that list no
// controls of their own. C++ has no arrays of length zero, so one entry is the least the table can
// point to. A change here reaches all four dialogs.
const DLGCONTROL_ENTRY kEmptyControls[] = {
    {-1, WC_STATICA, "", 0, 0, 1, 1, FALSE},
};

}  // namespace

// The ids 103, 1021, 1023, 1027 and 1028 equal the template constants in Session.h, and
// CShellExt::AddPage passes them on together with ResourceModule(). Unlike LoadText, AddPage does
// not try the own module when the chosen one lacks a template. The last number of each entry
// matches the length of its control array, 2 for kDeviceInfoControls and 1 for kEmptyControls, so
// a control added to an array needs its count raised here.
PLATFORM_DIALOG_TABLE({103, "About", kEmptyControls, 1}, {1021, "Diagnosis", kEmptyControls, 1},
                      {1023, "Device Info", kDeviceInfoControls, 2}, {1027, "Device Set", kEmptyControls, 1},
                      {1028, "Feeder Setting", kEmptyControls, 1});
