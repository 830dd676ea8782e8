/*
 * Finds, loads and checks the module that implements a procedure, and keeps it for the session.
 * module_for maps the keyword to a module name and returns the cached module when there is one.
 * Otherwise it searches folders in order, loads the first file present and resolves its two entry
 * points. It then has mcn_main present the image block, checks that block with validate_image and
 * copies the version block. A LoadedModule dropped on any failure unloads its handle in its
 * destructor, so only a fully checked module is cached.
 */
#include "kernel/modules.h"

#include <cstring>
#include <filesystem>

#include "kernel/platform.h"
#include "kernel/session.h"

namespace qor::kernel {

LoadedModule::~LoadedModule() {
    platform::module_unload(handle);
}

// Only these two keywords have modules; any other keyword gives an empty name, which module_for
// reports as an unknown procedure.
std::string module_name_for(const std::string& procedure) {
    if (procedure == "KALMARKS") return "qorkalma";
    if (procedure == "VELDRANIX") return "qorveldr";
    return {};
}

std::string validate_image(const ImageInfoBlock* image, const std::string& module_name) {
    if (image == nullptr) return "mcn_main returned no image-information block";
    if (std::memcmp(image->marker, kImageMarker, sizeof kImageMarker - 1) != 0)
        return "the image-information marker is wrong";
    if (image->magic != kImageMagic) return "the image-information magic word is wrong";
    if (image->procs == nullptr || image->procs[0] == nullptr) return "the module lists no procedure";
    // procs is a null-ended list that must hold exactly one procedure.
    if (image->procs[1] != nullptr) return "the module lists more than one procedure";
    const ProcDescriptor* d = image->procs[0];
    // Module names are exactly 8 characters, compared byte for byte with the descriptor's
    // fixed-width field.
    if (module_name.size() != 8 || std::memcmp(d->module_name, module_name.data(), 8) != 0)
        return "the procedure descriptor names another module";
    if (d->handler == nullptr) return "the procedure descriptor has no handler";
    return {};
}

LoadedModule* Session::module_for(const std::string& procedure, std::string& error) {
    const std::string name = module_name_for(procedure);
    if (name.empty()) {
        error = "unknown procedure";
        return nullptr;
    }
    if (auto it = modules_.find(name); it != modules_.end()) return it->second.get();

    // The search order is the session's module_dirs, then each QOR_MODULE_PATH entry, then the
    // executable's folder. "a::b" adds a, an empty entry and b, and empty entries are skipped
    // below.
    std::vector<std::string> dirs = module_dirs;
    if (const std::string e = platform::environment("QOR_MODULE_PATH"); !e.empty()) {
        std::size_t start = 0;
        while (start <= e.size()) {
            const auto colon = e.find(platform::kPathListSeparator, start);
            dirs.push_back(e.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    dirs.push_back(platform::executable_dir());

    auto m = std::make_unique<LoadedModule>();
    m->name = name;
    std::string searched;
    for (const auto& d : dirs) {
        if (d.empty()) continue;
        searched += (searched.empty() ? "" : ", ") + d;
    }
    const std::string file = name + platform::kModuleSuffix;
    // Reported when no folder holds the file; a load that fails replaces it with the loader's
    // reason.
    std::string last_error = file + " was not found in " + (searched.empty() ? std::string("no folder") : searched);
    for (const auto& d : dirs) {
        if (d.empty()) continue;
        const std::string path = d + "/" + file;
        std::error_code ec;
        if (!std::filesystem::exists(platform::path_of(path), ec)) continue;
        // The first module file found is the one used: a broken file is
        // reported, never passed over for another copy.
        m->handle = platform::module_load(path, last_error);
        m->path = path;
        break;
    }
    if (m->handle == nullptr) {
        error = last_error;
        return nullptr;
    }
    auto mcn = reinterpret_cast<McnMainFn>(platform::module_symbol(m->handle, "mcn_main"));
    auto ver = reinterpret_cast<VersionFn>(platform::module_symbol(m->handle, "qzvercn1"));
    if (mcn == nullptr || ver == nullptr) {
        error = "the module does not export mcn_main and qzvercn1";
        return nullptr;
    }
    // The module receives the host interface and its own handle, and answers with its
    // image-information block.
    m->image = mcn(host(), m->handle);
    if (std::string why = validate_image(m->image, name); !why.empty()) {
        error = why;
        return nullptr;
    }
    uint8_t buffer[sizeof(VersionBlock)];
    if (ver(buffer) != 0) {
        error = "qzvercn1 failed";
        return nullptr;
    }
    // The version block is written into a byte buffer and then copied into the member.
    std::memcpy(&m->version, buffer, sizeof buffer);
    m->descriptor = m->image->procs[0];
    LoadedModule* raw = m.get();
    modules_.emplace(name, std::move(m));
    return raw;
}

}  // namespace qor::kernel
