// The names of a run's output files.
#include "generation/OutputNames.h"

std::vector<std::string> SequenceOutputNames(const std::string& prefix, int views, const std::string& extension,
                                             const ResultNameRule& resultName)
{
    std::vector<std::string> names;
    for (int v = 1; v <= views; ++v)
        names.push_back(resultName(FormatOutputName("%s%.03d.%s", prefix.c_str(), v, extension.c_str())));
    return names;
}

std::vector<std::string> BatchOutputNames(int mode, bool layered, const std::string& base, int number, int views,
                                          const std::string& extension, const ResultNameRule& resultName)
{
    // Only the view sequence yields several names: base "pic", number 7 and "png" give pic0007.png
    // here, pic0007-001.png when layered and pic0007-01.png below.
    if (mode != OUTPUT_VIEWS)
        return {resultName(FormatOutputName("%s%.04d.%s", base.c_str(), number, extension.c_str()))};
    if (layered)
        return SequenceOutputNames(FormatOutputName("%s%.04d-", base.c_str(), number), views, extension, resultName);
    std::vector<std::string> names;
    for (int v = 1; v <= views; ++v)
        names.push_back(resultName(FormatOutputName("%s%.04d-%.02d.%s", base.c_str(), number, v, extension.c_str())));
    return names;
}
