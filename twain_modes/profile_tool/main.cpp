// QmTVIPProfile: the profile tool program.
#include "ProfileTool.h"

int main() {
    CQmTVIPProfileApp app;
    app.InitInstance();
    return 0;
}
