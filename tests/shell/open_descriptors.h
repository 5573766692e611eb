#pragma once
// The descriptors that the calling process holds open, in ascending order, not counting the one through
// which they are read.
#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace testing_support {

inline std::vector<int> open_descriptors() {
    std::vector<int> open;
    DIR* listing = opendir("/proc/self/fd");
    if (!listing)
        return open;
    while (const dirent* entry = readdir(listing)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd != dirfd(listing))
            open.push_back(fd);
    }
    closedir(listing);
    std::sort(open.begin(), open.end());
    return open;
}

}  // namespace testing_support
