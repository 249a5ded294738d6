#include "TestUtil.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>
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

namespace {

std::vector<unsigned char> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void PutBigEndian(std::vector<unsigned char>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

uint32_t Crc32(const unsigned char* data, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

void PutChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data)
{
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBigEndian(out, Crc32(body.data(), body.size()));
}

}  // namespace

void CutJpegScan(const std::string& path)
{
    std::vector<unsigned char> bytes = ReadAll(path);
    size_t scan = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA)
            scan = i;
    if (scan == 0)
        return;
    bytes.resize(scan + (bytes.size() - scan) / 2);
    WriteAll(path, bytes);
}

void SpoilTiffStrip(const std::string& path)
{
    std::vector<unsigned char> bytes = ReadAll(path);
    if (bytes.size() < 8)
        return;
    // FreeImage writes the strips first and the directory after them (little-endian offset).
    const size_t directory = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<size_t>(bytes[7]) << 24;
    const size_t middle = 8 + (std::min(directory, bytes.size()) - 8) / 3;
    for (size_t i = middle; i < std::min(middle + 40, bytes.size()); ++i)
        bytes[i] = 0xFF;
    WriteAll(path, bytes);
}

void WritePngHeaderOnly(const std::string& path, unsigned width, unsigned height)
{
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    PutBigEndian(header, width);
    PutBigEndian(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});  // an empty zlib stream
    PutChunk(png, "IEND", {});
    WriteAll(path, png);
}
