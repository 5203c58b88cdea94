// WQTWMKOX: keeps the TWAIN data-source files in step with the connected scanners.
#include <string>

#include "StationState.h"

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    return wqtw::WqtwMain(commandLine);
}
