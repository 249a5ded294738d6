#include "TestUtil.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/resource.h>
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

CAddressSpaceLimit::CAddressSpaceLimit(size_t extraBytes)
{
    size_t pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%zu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    rlimit limit{};
    if (pages == 0 || getrlimit(RLIMIT_AS, &limit) != 0)
        return;
    m_nOldLimit = limit.rlim_cur;
    const rlimit small{pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + extraBytes, limit.rlim_max};
    m_bActive = setrlimit(RLIMIT_AS, &small) == 0;
}

CAddressSpaceLimit::~CAddressSpaceLimit()
{
    rlimit limit{};
    if (m_bActive && getrlimit(RLIMIT_AS, &limit) == 0) {
        limit.rlim_cur = m_nOldLimit;
        setrlimit(RLIMIT_AS, &limit);
    }
}

CFileSizeLimit::CFileSizeLimit(unsigned long maxBytes)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    m_nOldLimit = limit.rlim_cur;
    m_pOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{maxBytes, limit.rlim_max};
    m_bActive = setrlimit(RLIMIT_FSIZE, &small) == 0;
}

CFileSizeLimit::~CFileSizeLimit()
{
    rlimit limit{};
    if (m_bActive && getrlimit(RLIMIT_FSIZE, &limit) == 0) {
        limit.rlim_cur = m_nOldLimit;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::signal(SIGXFSZ, m_pOldHandler == SIG_ERR ? SIG_DFL : m_pOldHandler);
}

std::string FileContent(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
