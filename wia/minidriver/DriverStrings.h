// The string tables of the driver builds, in groups a build's table is made of:
//     PLATFORM_STRING_TABLE(WIADRV_EVENT_STRINGS, WIADRV_POWER_RESUME_STRING, ...);
// Names are strings 100 on, descriptions 200 on; the send-to events 110-118 and 210-218,
// then 810-850 and 910-950; the item names 300 and 301.
#pragma once

// A description's id is its name's id plus 100: 105 "Copy Button" goes with 205 "Copy Button
// Event". Names 108 and 109 are in this group, but their descriptions 208 and 209 are not, so a
// table has to add those through the two macros below. The group ends without a comma; the table
// that uses it supplies one. GetBSTRResourceString reads at most 254 characters of a string, so
// longer texts would be cut.
#define WIADRV_EVENT_STRINGS \
    {100, "Build device tree"}, \
    {101, "Synchronize"}, \
    {102, "Device connected"}, \
    {103, "Device disconnected"}, \
    {104, "Scan Button"}, \
    {105, "Copy Button"}, \
    {106, "Fax Button"}, \
    {107, "Power suspend"}, \
    {108, "Power resume"}, \
    {109, "Feeder loaded with paper"}, \
    {200, "Build device tree Command"}, \
    {201, "Synchronize Command"}, \
    {202, "Device connected Event"}, \
    {203, "Device disconnected Event"}, \
    {204, "Scanner Button Event"}, \
    {205, "Copy Button Event"}, \
    {206, "Fax Button Event"}, \
    {207, "Power suspend Event"}
// Description for name 108 of the event group, kept apart so that a build's table chooses whether
// to carry it.
#define WIADRV_POWER_RESUME_STRING {208, "Power resume Event"}
// Description for name 109; unlike the other descriptions here, its text is the same as the name.
#define WIADRV_FEEDER_STRING {209, "Feeder loaded with paper"}
// BuildItemTree puts the scan item's name at the end of its full name, after a backslash, so a
// changed text here also changes the item's path in the tree.
#define WIADRV_ITEM_STRINGS {300, "Root"}, {301, "Top"}
// Event n has name 109 + n and description 209 + n: "Send to 03" is 112, its description 212. The
// short group below uses the same ids, so a table takes one of the two; with both, an id would
// have two texts.
#define WIADRV_SEND_TO_STRINGS \
    {110, "Send to 01"}, \
    {111, "Send to 02"}, \
    {112, "Send to 03"}, \
    {113, "Send to 04"}, \
    {114, "Send to 05"}, \
    {115, "Send to 06"}, \
    {116, "Send to 07"}, \
    {117, "Send to 08"}, \
    {118, "Send to 09"}, \
    {210, "Send to 01 Event"}, \
    {211, "Send to 02 Event"}, \
    {212, "Send to 03 Event"}, \
    {213, "Send to 04 Event"}, \
    {214, "Send to 05 Event"}, \
    {215, "Send to 06 Event"}, \
    {216, "Send to 07 Event"}, \
    {217, "Send to 08 Event"}, \
    {218, "Send to 09 Event"}
// The same without the leading zero.
#define WIADRV_SEND_TO_SHORT_STRINGS \
    {110, "Send to 1"}, \
    {111, "Send to 2"}, \
    {112, "Send to 3"}, \
    {113, "Send to 4"}, \
    {114, "Send to 5"}, \
    {115, "Send to 6"}, \
    {116, "Send to 7"}, \
    {117, "Send to 8"}, \
    {118, "Send to 9"}, \
    {210, "Send to 1 Event"}, \
    {211, "Send to 2 Event"}, \
    {212, "Send to 3 Event"}, \
    {213, "Send to 4 Event"}, \
    {214, "Send to 5 Event"}, \
    {215, "Send to 6 Event"}, \
    {216, "Send to 7 Event"}, \
    {217, "Send to 8 Event"}, \
    {218, "Send to 9 Event"}
// From 10 on the id carries the number itself: 800 + n for the name and 900 + n for the
// description, so "Send to 23" is 823 and 923. Ids 801 to 809 stay free because the first nine
// events have theirs at 110 to 118. None of these ids clash with either of the groups above.
#define WIADRV_SEND_TO_NUMBER_STRINGS \
    {810, "Send to 10"}, \
    {811, "Send to 11"}, \
    {812, "Send to 12"}, \
    {813, "Send to 13"}, \
    {814, "Send to 14"}, \
    {815, "Send to 15"}, \
    {816, "Send to 16"}, \
    {817, "Send to 17"}, \
    {818, "Send to 18"}, \
    {819, "Send to 19"}, \
    {820, "Send to 20"}, \
    {821, "Send to 21"}, \
    {822, "Send to 22"}, \
    {823, "Send to 23"}, \
    {824, "Send to 24"}, \
    {825, "Send to 25"}, \
    {826, "Send to 26"}, \
    {827, "Send to 27"}, \
    {828, "Send to 28"}, \
    {829, "Send to 29"}, \
    {830, "Send to 30"}, \
    {831, "Send to 31"}, \
    {832, "Send to 32"}, \
    {833, "Send to 33"}, \
    {834, "Send to 34"}, \
    {835, "Send to 35"}, \
    {836, "Send to 36"}, \
    {837, "Send to 37"}, \
    {838, "Send to 38"}, \
    {839, "Send to 39"}, \
    {840, "Send to 40"}, \
    {841, "Send to 41"}, \
    {842, "Send to 42"}, \
    {843, "Send to 43"}, \
    {844, "Send to 44"}, \
    {845, "Send to 45"}, \
    {846, "Send to 46"}, \
    {847, "Send to 47"}, \
    {848, "Send to 48"}, \
    {849, "Send to 49"}, \
    {850, "Send to 50"}, \
    {910, "Send to 10 Event"}, \
    {911, "Send to 11 Event"}, \
    {912, "Send to 12 Event"}, \
    {913, "Send to 13 Event"}, \
    {914, "Send to 14 Event"}, \
    {915, "Send to 15 Event"}, \
    {916, "Send to 16 Event"}, \
    {917, "Send to 17 Event"}, \
    {918, "Send to 18 Event"}, \
    {919, "Send to 19 Event"}, \
    {920, "Send to 20 Event"}, \
    {921, "Send to 21 Event"}, \
    {922, "Send to 22 Event"}, \
    {923, "Send to 23 Event"}, \
    {924, "Send to 24 Event"}, \
    {925, "Send to 25 Event"}, \
    {926, "Send to 26 Event"}, \
    {927, "Send to 27 Event"}, \
    {928, "Send to 28 Event"}, \
    {929, "Send to 29 Event"}, \
    {930, "Send to 30 Event"}, \
    {931, "Send to 31 Event"}, \
    {932, "Send to 32 Event"}, \
    {933, "Send to 33 Event"}, \
    {934, "Send to 34 Event"}, \
    {935, "Send to 35 Event"}, \
    {936, "Send to 36 Event"}, \
    {937, "Send to 37 Event"}, \
    {938, "Send to 38 Event"}, \
    {939, "Send to 39 Event"}, \
    {940, "Send to 40 Event"}, \
    {941, "Send to 41 Event"}, \
    {942, "Send to 42 Event"}, \
    {943, "Send to 43 Event"}, \
    {944, "Send to 44 Event"}, \
    {945, "Send to 45 Event"}, \
    {946, "Send to 46 Event"}, \
    {947, "Send to 47 Event"}, \
    {948, "Send to 48 Event"}, \
    {949, "Send to 49 Event"}, \
    {950, "Send to 50 Event"}
