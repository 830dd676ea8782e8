// Loading procedure modules.
#pragma once

#include <string>

#include "host/blocks.h"

namespace qor::kernel {

struct LoadedModule {
    std::string name;                  // e.g. "qorkalma"
    std::string path;
    void* handle = nullptr;            // platform::module_load
    const ImageInfoBlock* image = nullptr;
    const ProcDescriptor* descriptor = nullptr;
    VersionBlock version{};
    ~LoadedModule();
};

// The module that implements a procedure keyword (upper case), or empty.
std::string module_name_for(const std::string& procedure);

// Checks the blocks a module presented; empty text when they are sound.
std::string validate_image(const ImageInfoBlock* image, const std::string& module_name);

}  // namespace qor::kernel
