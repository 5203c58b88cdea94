// A station program laid out under the test's root: its folder C:\Prog with the common
// library fake beside it, the driver's setting folder C:\DriverSettings, the data-source
// folder, and the still-image manager's device list.
#pragma once

#include <string>

#include "StationState.h"
#include "test_root.h"

class StationTest : public testsupport::RootedTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Linux paths of the program folder, the data-source folder and the driver's settings.
    std::string prog(const std::string& file = "") const;
    std::string ds(const std::string& file = "") const;
    std::string driver(const std::string& file = "") const;
    bool exists(const std::string& linuxPath) const;
    void touch(const std::string& linuxPath, const std::string& bytes = "x") const;
    // Links a fake of bin/fixtures ("libWQSTMKOX.so") into a Linux folder.
    void link_fake(const std::string& file, const std::string& folder) const;
    // A device of the still-image manager with its "TwainDS" value.
    void add_device(const std::string& internalName, const std::string& vendor, const std::string& description,
                    const std::string& localName, bool twainDS = true) const;
    // Installs the service bridge (program and library in the data-source folder).
    void install_bridge() const;
    std::string messages_text() const;
};
