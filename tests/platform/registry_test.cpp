/*
 * Exercises the registry calls against hive files under the current platform root: typed values,
 * size probing, root aliases, enumeration, deletion and damaged text. Keys are mostly made through
 * create, and the write and check helpers agree on one set of names and bytes, so the same data
 * can be verified in a forked child and from a copied hive file. Handles are closed by the test
 * that opened them, and hive files are read or replaced directly where the stored form matters.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_root.h"
#include "win32/errors.h"
#include "win32/paths.h"
#include "win32/registry.h"

namespace {

// Zero bytes, a newline and a quote would be cut short or misread by string handling or by a text
// hive without escaping, so this array is always passed with its sizeof.
const char kBinary[] = {'\0', '\x01', '\0', '\xff', '\n', '"'};

class RegistryTest : public testsupport::RootedTest {
protected:
    // A failed creation is recorded but does not stop the test, so the result may still be null.
    // The caller owns the key and closes it.
    HKEY create(HKEY root, const char* sub) {
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyExA(root, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
        return k;
    }
    // Writes one value of every type into HKLM\Software\Test.
    static void write_all_types(HKEY k) {
        // All bytes within each number differ, so a swapped or shortened value cannot pass the
        // byte comparison in check_all_types. A failed ASSERT_EQ below leaves only this helper,
        // not the calling test.
        DWORD d = 0xDEADBEEF;
        ULONGLONG q = 0x0123456789ABCDEFull;
        // Sizes are in bytes and include the terminators: "hello" is 5 + 1, and the list of "a"
        // and "bc" is 2 + 3 + 1 for the zero that ends the list, making 6.
        ASSERT_EQ(RegSetValueExA(k, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>("hello"), 6), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(k, "Path", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>("%windir%\\x"), 11), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(k, "List", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>("a\0bc\0\0"), 6), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(k, "Num", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), 4), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(k, "Big", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&q), 8), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(k, "Blob", 0, REG_BINARY, reinterpret_cast<const BYTE*>(kBinary), sizeof(kBinary)), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("dflt"), 5), ERROR_SUCCESS);
    }
    // Checks them; returns the number of mismatches (usable in a child process).
    static int check_all_types(HKEY k) {
        // The count is returned because a failure recorded in a forked child stays in that child's
        // memory; only its exit code reaches the parent.
        int bad = 0;
        auto expect = [&](const char* name, DWORD type, const std::string& bytes) {
            BYTE buf[64];
            // size goes in as the buffer's capacity and comes back as the length of the data.
            // Building the string from that length makes embedded and trailing zeros part of the
            // comparison.
            DWORD t = 0, size = sizeof(buf);
            LONG r = RegQueryValueExA(k, name, nullptr, &t, buf, &size);
            if (r != ERROR_SUCCESS || t != type || std::string(reinterpret_cast<char*>(buf), size) != bytes) {
                ADD_FAILURE() << "value " << (name ? name : "(default)") << " r=" << r << " type=" << t;
                ++bad;
            }
        };
        DWORD d = 0xDEADBEEF;
        ULONGLONG q = 0x0123456789ABCDEFull;
        // "text" and "PATH" differ in case from the names written, so these lookups pass only if
        // value names ignore case.
        expect("text", REG_SZ, std::string("hello", 6));
        expect("PATH", REG_EXPAND_SZ, std::string("%windir%\\x", 11));
        expect("List", REG_MULTI_SZ, std::string("a\0bc\0\0", 6));
        expect("Num", REG_DWORD, std::string(reinterpret_cast<char*>(&d), 4));
        expect("Big", REG_QWORD, std::string(reinterpret_cast<char*>(&q), 8));
        expect("Blob", REG_BINARY, std::string(kBinary, sizeof(kBinary)));
        // The default value was written under a null name; an empty name has to find the same one.
        expect("", REG_SZ, std::string("dflt", 5));
        return bad;
    }
    // The root is asked for on each call, so the same hive name leads to another path once a
    // different root is in effect.
    static std::string hive_file(const char* name) { return plat::root() + "/registry/" + name + ".reg"; }
};

TEST_F(RegistryTest, ValuesSurviveAReloadAndAnotherProcess) {
    HKEY k = create(HKEY_LOCAL_MACHINE, "Software\\Test");
    write_all_types(k);
    RegCloseKey(k);

    // A fresh process sees what this one wrote, and this one sees the child's change.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, which skips the fixture's teardown and exit handlers that
    // belong to the parent. Its code tells what went wrong: 50 for the open, 60 for the write, a
    // smaller number for mismatched values, 0 for success.
    if (pid == 0) {
        HKEY c = nullptr;
        int bad = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\test", 0, KEY_ALL_ACCESS, &c) == ERROR_SUCCESS ? 0 : 50;
        if (!bad) bad = check_all_types(c);
        DWORD v = 7;
        if (!bad && RegSetValueExA(c, "FromChild", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) != ERROR_SUCCESS) bad = 60;
        _exit(bad);
    }
    int status = 0;
    // Waiting here puts the child's write before the read below and gives the parent its exit
    // code.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Test", 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD v = 0, size = 4;
    EXPECT_EQ(RegQueryValueExA(k, "fromchild", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
    EXPECT_EQ(v, 7u);
    RegCloseKey(k);

    // The hive file alone carries everything: a new root holding only a copy of it reads back the same.
    std::string saved = testsupport::read_file(hive_file("HKLM"));
    testsupport::TempRoot other;
    testsupport::write_file(hive_file("HKLM"), saved);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Test", 0, KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(check_all_types(k), 0);
    RegCloseKey(k);
}

TEST_F(RegistryTest, QuerySizeProbingAndMissingValues) {
    HKEY k = create(HKEY_CURRENT_USER, "Software\\Vendor\\App");
    ASSERT_EQ(RegSetValueExA(k, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>("scanner"), 8), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // A null buffer asks only for type and size: 7 letters and the terminator make 8.
    EXPECT_EQ(RegQueryValueExA(k, "name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 8u);
    BYTE small[4];
    size = sizeof(small);
    // Four bytes cannot hold the value, yet size is still set to the 8 needed, so a caller can
    // allocate and retry.
    EXPECT_EQ(RegQueryValueExA(k, "Name", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);
    BYTE buf[32];
    size = sizeof(buf);
    EXPECT_EQ(RegQueryValueExA(k, "Name", nullptr, nullptr, buf, &size), ERROR_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "scanner");
    // The wide form hands the same value back as UTF-16, sized in bytes.
    size = 0;
    EXPECT_EQ(RegQueryValueExW(k, u"NAME", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    // Eight UTF-16 units of two bytes each, terminator included.
    EXPECT_EQ(size, 16u);
    WCHAR w[16];
    size = sizeof(w);
    EXPECT_EQ(RegQueryValueExW(k, u"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(w), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(w), u"scanner");
    // A string written without its terminator still reads back as a C string.
    ASSERT_EQ(RegSetValueExA(k, "Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3), ERROR_SUCCESS);
    size = sizeof(buf);
    EXPECT_EQ(RegQueryValueExA(k, "Bare", nullptr, nullptr, buf, &size), ERROR_SUCCESS);
    // Three bytes were stored; the reported size also counts the zero added on reading.
    EXPECT_EQ(size, 4u);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "abc");

    size = sizeof(buf);
    EXPECT_EQ(RegQueryValueExA(k, "Nope", nullptr, nullptr, buf, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExA(k, nullptr, nullptr, nullptr, buf, &size), ERROR_FILE_NOT_FOUND);  // no default yet
    HKEY none = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\NoVendor", 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(k, "Nope"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(k, "NAME"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(k, "Name", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);
    // HKCU is its own hive.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Vendor\\App", 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ClassesRootIsMachineSoftwareClasses) {
    // One call makes the whole nested path. Opening it below through HKLM, in lower case and with
    // software\classes in front, shows that both roots lead to the same key.
    HKEY k = create(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32");
    ASSERT_EQ(RegSetValueExA(k, "", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\x.dll"), 9), ERROR_SUCCESS);
    RegCloseKey(k);
    HKEY m = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\classes\\clsid\\{11111111-2222-3333-4444-555555555555}\\inprocserver32",
                            0, KEY_READ, &m), ERROR_SUCCESS);
    char buf[32];
    DWORD size = sizeof(buf);
    EXPECT_EQ(RegQueryValueExA(m, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
    EXPECT_STREQ(buf, "C:\\x.dll");
    // An opened subkey must have a handle distinct from the predefined roots.
    EXPECT_NE(m, HKEY_LOCAL_MACHINE);
    EXPECT_NE(m, HKEY_CLASSES_ROOT);
    RegCloseKey(m);
}

TEST_F(RegistryTest, EnumerationKeepsFirstSpellingAndDeleteRules) {
    HKEY k = create(HKEY_LOCAL_MACHINE, "Software\\Enum");
    // Beta is made before alpha, but the listing below expects alpha first: subkeys come in name
    // order without regard to case, whereas plain byte order would put the capital B first.
    RegCloseKey(create(k, "Beta"));
    RegCloseKey(create(k, "alpha\\Child"));
    DWORD disp = 0;
    HKEY again = nullptr;
    // This handle stays open until after the tree is deleted, to show what a handle to a deleted
    // key can still do.
    ASSERT_EQ(RegCreateKeyExA(k, "ALPHA", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &again, &disp), ERROR_SUCCESS);
    EXPECT_EQ(disp, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    DWORD one = 1;
    ASSERT_EQ(RegSetValueExA(k, "Second", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k, "First", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
    // Writing under another spelling updates the existing value, so the listing keeps "Second"
    // with its first spelling and first place. Values come in order of creation, not by name.
    ASSERT_EQ(RegSetValueExA(k, "SECOND", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);

    std::vector<std::string> keys, values;
    char name[64];
    for (DWORD i = 0;; ++i) {
        // len is capacity on the way in and name length without the terminator on the way out, so
        // it must be reset on each pass.
        DWORD len = sizeof(name);
        LONG r = RegEnumKeyExA(k, i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(r, ERROR_SUCCESS);
        EXPECT_EQ(len, std::strlen(name));
        keys.push_back(name);
    }
    for (DWORD i = 0;; ++i) {
        DWORD len = sizeof(name);
        LONG r = RegEnumValueA(k, i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(r, ERROR_SUCCESS);
        values.push_back(name);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "Beta"}));
    EXPECT_EQ(values, (std::vector<std::string>{"Second", "First"}));
    // "alpha" needs six characters with its terminator, so a capacity of three is refused.
    DWORD len = 3;
    EXPECT_EQ(RegEnumKeyExA(k, 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    DWORD subKeys = 0, nvalues = 0, maxSub = 0;
    ASSERT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &nvalues, nullptr, nullptr,
                               nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 2u);
    // The longest subkey name is "alpha", counted without its terminator.
    EXPECT_EQ(maxSub, 5u);
    EXPECT_EQ(nvalues, 2u);

    EXPECT_EQ(RegDeleteKeyA(k, "Alpha"), ERROR_ACCESS_DENIED);  // has a subkey
    EXPECT_EQ(RegDeleteKeyA(k, "Gamma"), ERROR_FILE_NOT_FOUND);
    // The tree call also removes Child, which made the plain delete fail above.
    EXPECT_EQ(RegDeleteTreeA(k, "ALPHA"), ERROR_SUCCESS);
    // Writing through a handle whose key is gone fails, but the handle itself remains valid until
    // it is closed once; the second close finds nothing.
    EXPECT_EQ(RegSetValueExA(again, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(again), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteKeyA(k, "beta"), ERROR_SUCCESS);
    ASSERT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    RegCloseKey(k);
}

TEST_F(RegistryTest, UnreadableLinesAreKeptAsideNotLost) {
    // The damaged hive is in place before this test makes its first registry call. It mixes a
    // valid value, a dword with bad digits and a line of no known form.
    testsupport::write_file(hive_file("HKCU"),
                            "SCANSUITE REGISTRY 1\n[Software\\A]\n\"Good\"=dword:00000005\n\"Bad\"=dword:zz\ngarbage\n");
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\A", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    DWORD v = 0, size = 4;
    EXPECT_EQ(RegQueryValueExA(k, "Good", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
    EXPECT_EQ(v, 5u);
    // A value that cannot be parsed counts as missing, without making its key or its neighbours
    // unreadable.
    EXPECT_EQ(RegQueryValueExA(k, "Bad", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // This changes the hive after the damaged load; the unreadable line must still be found in the
    // .corrupt file beside it.
    ASSERT_EQ(RegSetValueExA(k, "New", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
    EXPECT_NE(testsupport::read_file(hive_file("HKCU") + ".corrupt").find("garbage"), std::string::npos);
    RegCloseKey(k);
}

}  // namespace
