// A stand-in for a program that the widget starts: it writes the descriptors it was started with, separated
// by spaces, to the file that KAVRINO_DESCRIPTORS_FILE names (complete once it exists under that name).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "open_descriptors.h"

int main() {
    const std::vector<int> descriptors = testing_support::open_descriptors();
    const char* target = std::getenv("KAVRINO_DESCRIPTORS_FILE");
    if (!target)
        return 2;
    std::string text;
    for (const int fd : descriptors)
        text += (text.empty() ? "" : " ") + std::to_string(fd);
    const std::string partial = std::string(target) + ".partial";
    FILE* out = std::fopen(partial.c_str(), "w");
    if (!out)
        return 1;
    std::fputs(text.c_str(), out);
    std::fclose(out);
    return std::rename(partial.c_str(), target) == 0 ? 0 : 1;
}
