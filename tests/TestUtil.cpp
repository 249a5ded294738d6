#include "TestUtil.h"

#include <array>
#include <cstdio>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

CTempDir::CTempDir()
{
    std::random_device rd;
    m_path = std::filesystem::temp_directory_path() /
             ("voxtrel-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(m_path);
}

CTempDir::~CTempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string SystemPython()
{
    return "/usr/bin/python3";
}

std::string RunCommand(const std::string& command, int& exitCode)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        exitCode = -1;
        return out;
    }
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        out.append(buf.data(), n);
    const int status = pclose(pipe);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}
