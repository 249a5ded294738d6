// Fuzz target: any text as the stand-in viewer's one argument. What the parser accepts names
// at least one file and none of them is empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ViewerArguments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    ViewerArguments parsed;
    if (ParseViewerArgument(text, parsed)) {
        if (parsed.files.empty() || parsed.count < 0)
            std::abort();
        for (const std::string& file : parsed.files)
            if (file.empty() || file.find(',') != std::string::npos)
                std::abort();
    }
    return 0;
}
