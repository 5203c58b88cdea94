// The English texts of the error boxes (6000 + n) and of the daily log (7000 + n). A
// language module supplies its own; these answer where it has none of a number.
#include "DiskImportFiles.h"

#include "DiskImportApp.h"
#include "win32/resources.h"

namespace CDiskImport {
namespace {

// Supplies message texts by number, preferring the string resources of the module TheApp() names
// and falling back to a built-in English table. LoadText is the way in: it asks the resource
// first, scans the table next and returns an empty string if both lack the number. Texts come back
// unformatted, with placeholders such as %s and %d still in them, so filling them in is left to
// whoever asked. The two ranges do not mirror each other: 6104 speaks of denied file access and
// 7104 of a missing folder, so an entry should be looked up by its own number.
const PLATFORM_STRING_ENTRY kEnglish[] = {
    {6000, "Base Number for Message"},
    {6101, "The folder name is invalid."},
    {6102, "Failed to open the file or the file does not exist."},
    {6103, "File is being used by other process."},
    {6104, "Access to the file is denied."},
    {6105, "Invalid or unsupported file format."},
    {6106, "Failed to rename the file."},
    {6107, "The folder name is invalid."},
    {6108, "Failed to rename the file because a file with the same name already exists."},
    {6110, "File not found."},
    {6111, "Access to the folder is denied."},
    {6112, "Failed to rename the file because the file name is too long."},
    {6113, "Failed to open the file because the file name is too long."},
    {6121, "Failed to move the file because no destination folder is specified."},
    {6122, "Failed to move the file because the destination folder does not exist."},
    {6123, "Failed to move the file because the folder or the file is invalid."},
    {6124, "Failed to move the file because the import folder includes the destination folder."},
    {6126, "Failed to create a destination folder."},
    {6127, "Failed to move the file because the path name is too long."},
    {6141, "Failed to move the file because no exception folder is specified."},
    {6142, "Failed to move the file because the exception folder does not exist."},
    {6143, "Failed to move the file to the exception folder because the folder or the file is invalid."},
    {6144, "Failed to move the file because the import folder includes the exception folder."},
    {6146, "Failed to create an exception folder."},
    {6147, "Failed to move the file because the path name is too long."},
    {7000, "Base Number for Logging"},
    {7001, "The file has been imported successfully. \"%s\", Page %d%s"},
    {7002, "File renamed. \"%s\""},
    {7003, "The file has been moved. \"%s\""},
    {7004, "The file has been moved to the exception folder. \"%s\""},
    {7101, "The folder name is invalid. \"%s\""},
    {7102, "Failed to open the file or the file does not exist. \"%s\""},
    {7103, "File is being used by other process. \"%s\""},
    {7104, "Folder not found. \"%s\""},
    {7105, "Invalid or unsupported file format. \"%s\""},
    {7106, "Failed to rename the file. \"%s\""},
    {7107, "Folder not found. \"%s\""},
    {7108, "Failed to rename the file because a file with the same name already exists. \"%s\""},
    {7109, "Path not found. \"%s\""},
    {7110, "File not found. \"%s\""},
    {7111, "Access to the folder is denied. \"%s\""},
    {7112, "Failed to rename the file because the file name is too long. \"%s\" \"%s\""},
    {7113, "Failed to open the file because the file name is too long. \"%s\""},
    {7121, "Failed to move the file because no destination folder is specified. \"%s\""},
    {7122, "Failed to move the file because the destination folder does not exist. \"%s\" \"%s\""},
    {7123, "Failed to move the file because the folder or the file is invalid. \"%s\" \"%s\""},
    {7124, "Failed to move the file because the import folder includes the destination folder. \"%s\" \"%s\""},
    {7125, "Failed to move the file because a file with the same name already exists. \"%s\" \"%s\""},
    {7126, "Failed to create a destination folder. \"%s\" \"%s\""},
    {7127, "Failed to move the file because the path name is too long. \"%s\" \"%s\""},
    {7141, "Failed to move the file because no exception folder is specified. \"%s\""},
    {7142, "Failed to move the file because the exception folder does not exist. \"%s\" \"%s\""},
    {7143, "Failed to move the file to the exception folder because the folder or the file is invalid. \"%s\" \"%s\""},
    {7144, "Failed to move the file because the import folder includes the exception folder. \"%s\" \"%s\""},
    {7145, "Failed to move the file because a file with the same name already exists. \"%s\" \"%s\""},
    {7146, "Failed to create an exception folder. \"%s\" \"%s\""},
    {7147, "Failed to move the file because the path name is too long."},
};

}  // namespace

// Returns a copy, so the caller does not depend on the local buffer. For 6105 without a resource
// string the result is "Invalid or unsupported file format."; 6125 has no table entry, so without
// a resource string it gives an empty result.
std::string LoadText(UINT id) {
    char buffer[1024];
    // LoadStringA returns the number of characters copied, and 0 when the string is missing, which
    // sends the search on to the table. A text longer than 1023 characters is cut to fit the
    // buffer with its terminator.
    if (LoadStringA(TheApp().ResourceHandle(), id, buffer, sizeof(buffer)) > 0) return buffer;
    // A plain scan from the top, so the table need not be sorted; if a number were entered twice,
    // the first entry would win.
    for (const auto& e : kEnglish)
        if (e.id == id) return e.text;
    // Callers get no error for an unknown number, only empty text.
    return std::string();
}

}  // namespace CDiskImport
