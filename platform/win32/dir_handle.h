// A directory stream that is closed when it goes out of scope, also when an allocation made
// while reading it throws.
#pragma once

#include <dirent.h>

#include <memory>

namespace plat {

struct DirCloser {
    void operator()(DIR* d) const {
        if (d) ::closedir(d);
    }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

}  // namespace plat
