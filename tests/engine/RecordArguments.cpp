// Writes the number of its arguments and each argument, NUL-terminated, into the file that
// VOXTREL_RECORD_FILE names; the file appears complete or not at all.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    const char* target = std::getenv("VOXTREL_RECORD_FILE");
    if (!target)
        return 2;
    const std::string partial = std::string(target) + ".part";
    FILE* f = std::fopen(partial.c_str(), "wb");
    if (!f)
        return 3;
    std::fprintf(f, "%d", argc - 1);
    std::fputc('\0', f);
    for (int i = 1; i < argc; ++i)
        std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
    std::fclose(f);
    return std::rename(partial.c_str(), target) == 0 ? 0 : 4;
}
