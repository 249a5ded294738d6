// Fuzz target: any text through the resource-script parser, then every lookup on what it
// accepted. A malformed script must end with an error message, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ResourceData.h"
#include "platform/Resources.h"

// The parser alone is fuzzed: no files are embedded into this program.
const EmbeddedResource* EmbeddedResources(std::size_t& count)
{
    count = 0;
    return nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CResourceSet set;
    std::string error;
    if (!set.ParseScript(text, error))
        return 0;
    for (const ResourceBlock& block : set.Blocks()) {
        set.FindBlock(block.type, block.id, block.langId);
        if (const DialogTemplate* dialog = set.FindDialog(block.id, block.langId))
            for (const DialogItemTemplate& item : dialog->items)
                dialog->FindItem(item.id);
        set.FindString(block.id, block.langId);
        set.FindFileResource(block.type, block.id);
    }
    return 0;
}
