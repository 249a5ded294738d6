// Fuzz target: the private-profile text rules (settings and project files). The input is a
// section, a key and a value, each ended by a backslash and one more character, then the
// profile text. Reading any text must not fail; a value that was set reads back by the blank
// and quote rules, and setting it a second time changes nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "platform/PrivateProfile.h"

namespace {

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// What reading gives for a value written as it stands.
std::string ValueAsRead(std::string_view value)
{
    std::string_view v = TrimBlanks(value);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// The text as a file, for the functions that read one: one file per process, rewritten for
// every input and removed at the end.
char g_scratchFile[] = "/tmp/fuzz_private_profile_XXXXXX";

const char* ScratchFile()
{
    static const bool made = [] {
        const int fd = mkstemp(g_scratchFile);
        if (fd < 0)
            std::abort();
        close(fd);
        std::atexit([] { std::remove(g_scratchFile); });
        return true;
    }();
    (void)made;
    return g_scratchFile;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(64);
    const std::string key = input.ConsumeRandomLengthString(64);
    const std::string value = input.ConsumeRandomLengthString(256);
    const std::string text = input.ConsumeRemainingBytesAsString();

    ParsePrivateProfile(text, section, key);

    if (const std::optional<std::string> written = SetPrivateProfileValue(text, section, key, value)) {
        const std::optional<std::string> read = ParsePrivateProfile(*written, section, key);
        if (!read || *read != ValueAsRead(value))
            std::abort();
        if (SetPrivateProfileValue(*written, section, key, value) != written)
            std::abort();
    }

    std::FILE* f = std::fopen(ScratchFile(), "wb");
    if (!f)
        std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    const size_t bufferSize = value.size() % 8;
    const std::string cut = GetPrivateProfileString(section, key, "default", bufferSize, ScratchFile());
    const std::string whole = ParsePrivateProfile(text, section, key).value_or("default");
    if (whole.compare(0, cut.size(), cut) != 0 || cut.size() > 4 * (bufferSize ? bufferSize - 1 : 0))
        std::abort();
    GetPrivateProfileInt(section, key, -1, ScratchFile());
    return 0;
}
