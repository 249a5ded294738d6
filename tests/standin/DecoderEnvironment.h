// The environment of the decoder program's next server, for tests that preload a stand-in reader
// into it (tests/standin): the program passes its own environment to the server it starts.
#pragma once
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/DecoderProcess.h"

// Variables of the environment, which the next decoder server inherits; the old values are put
// back when the object ends. The server is stopped at both ends, so that only the loads made
// while the object lives run in a server started with them.
class CDecoderEnvironment
{
public:
    explicit CDecoderEnvironment(const std::vector<std::pair<std::string, std::string>>& variables)
    {
        for (const auto& [name, value] : variables) {
            const char* old = std::getenv(name.c_str());
            m_previous.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name.c_str(), value.c_str(), 1);
        }
        StopDecoderServer();
    }
    ~CDecoderEnvironment()
    {
        for (const auto& [name, value] : m_previous) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        StopDecoderServer();
    }
    CDecoderEnvironment(const CDecoderEnvironment&) = delete;
    CDecoderEnvironment& operator=(const CDecoderEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_previous;
};
