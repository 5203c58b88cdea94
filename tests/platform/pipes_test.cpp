// Named pipes over Unix-domain sockets in the root's private pipe folder.
#include "win32/pipes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>

#include "test_root.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/paths.h"

namespace {

// Server allows one instance per name, which the busy checks in the tests rely on. The pipes are
// in byte mode, so message boundaries are not kept and the reader must know how many bytes to
// expect.
class PipesTest : public testsupport::RootedTest {
protected:
    static HANDLE Server(const char* name) {
        return CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 0,
                                100, nullptr);
    }
    static HANDLE Client(const char* name) {
        return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    // A short write counts as failure, even when WriteFile itself succeeds.
    static bool Send(HANDLE h, const std::string& bytes) {
        DWORD n = 0;
        return WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr) && n == bytes.size();
    }
    // One read may return just part of the data, so this loops until size bytes are in. It asks
    // for no more than is still missing, which leaves later bytes in the pipe. If a read fails,
    // the shorter string makes the caller's comparison fail.
    static std::string Recv(HANDLE h, size_t size) {
        std::string out;
        char buf[64];
        DWORD n = 0;
        while (out.size() < size && ReadFile(h, buf, DWORD(std::min(sizeof(buf), size - out.size())), &n, nullptr))
            out.append(buf, n);
        return out;
    }
};

TEST_F(PipesTest, ClientBeforeConnectIsConnectedAndBothWaysCarryBytes) {
    const char* name = "\\\\.\\pipe\\Test_Pipe_1";
    HANDLE server = Server(name);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    struct stat st;
    ASSERT_EQ(::stat((plat::root() + "/Pipes").c_str(), &st), 0);
    // The folder must be open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    HANDLE client = Client("\\\\.\\PIPE\\test_pipe_1");  // names ignore case
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    // The client got in between creation and this call. FALSE with ERROR_PIPE_CONNECTED then means
    // the pipe is ready, as the exchange below shows.
    EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PIPE_CONNECTED));

    ASSERT_TRUE(Send(client, "00004INIT"));
    EXPECT_EQ(Recv(server, 9), "00004INIT");
    ASSERT_TRUE(Send(server, "00005ERR 0"));
    EXPECT_EQ(Recv(client, 10), "00005ERR 0");

    // One instance: a second client finds it busy; an unknown name is not found.
    EXPECT_EQ(Client(name), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PIPE_BUSY));
    EXPECT_EQ(Client("\\\\.\\pipe\\nobody"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

    // The other end closed: reads report a broken pipe, writes fail without a signal.
    CloseHandle(client);
    char byte;
    // The count starts at 7 so that the check for 0 proves the failed read reset it.
    DWORD n = 7;
    EXPECT_FALSE(ReadFile(server, &byte, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BROKEN_PIPE));
    EXPECT_EQ(n, 0u);
    std::string big(1 << 20, 'x');
    EXPECT_FALSE(WriteFile(server, big.data(), DWORD(big.size()), &n, nullptr));
    CloseHandle(server);
    // Closing the server removes its socket file, whose name is in lower case although the pipe
    // was created as Test_Pipe_1.
    EXPECT_FALSE(std::filesystem::exists(plat::root() + "/Pipes/test_pipe_1"));
}

TEST_F(PipesTest, ConnectWaitsForTheClientUnderALongRoot) {
    // Socket addresses hold about 100 bytes; a deep root must still work.
    const std::string deep = root() + "/" + std::string(120, 'd');
    std::filesystem::create_directories(deep);
    // The root must change before Server runs, because the pipe folder lies under it.
    plat::set_root(deep);
    const char* name = "\\\\.\\pipe\\Tavolin_IP_TVConvertPDF_4294967295_4294967295_4294967295_9999";
    HANDLE server = Server(name);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    std::thread late([name] {
        // The delay lets the main thread reach ConnectNamedPipe first. A client that came earlier
        // would make that call return FALSE, as in the test above.
        Sleep(50);
        HANDLE c = Client(name);
        if (c != INVALID_HANDLE_VALUE) {
            Send(c, "hello");
            CloseHandle(c);
        }
    });
    EXPECT_TRUE(ConnectNamedPipe(server, nullptr));
    // The client may already have closed its end; bytes sent before that must still arrive.
    EXPECT_EQ(Recv(server, 5), "hello");
    late.join();
    CloseHandle(server);
    // A name already served by a live server cannot be created twice.
    HANDLE first = Server(name);
    // This also shows that closing the earlier server freed the name.
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Server(name), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PIPE_BUSY));
    CloseHandle(first);
}

}  // namespace
