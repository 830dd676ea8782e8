#include "kernel/modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "kernel/session.h"

namespace qor::kernel {

LoadedModule::~LoadedModule() {
    if (handle != nullptr) dlclose(handle);
}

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
    if (image->procs[1] != nullptr) return "the module lists more than one procedure";
    const ProcDescriptor* d = image->procs[0];
    if (module_name.size() != 8 || std::memcmp(d->module_name, module_name.data(), 8) != 0)
        return "the procedure descriptor names another module";
    if (d->handler == nullptr) return "the procedure descriptor has no handler";
    return {};
}

namespace {

std::string exe_dir() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : p.parent_path().string();
}

}  // namespace

LoadedModule* Session::module_for(const std::string& procedure, std::string& error) {
    const std::string name = module_name_for(procedure);
    if (name.empty()) {
        error = "unknown procedure";
        return nullptr;
    }
    if (auto it = modules_.find(name); it != modules_.end()) return it->second.get();

    std::vector<std::string> dirs = module_dirs;
    if (const char* env = std::getenv("QOR_MODULE_PATH"); env != nullptr && *env != '\0') {
        std::string e = env;
        std::size_t start = 0;
        while (start <= e.size()) {
            const auto colon = e.find(':', start);
            dirs.push_back(e.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    dirs.push_back(exe_dir());

    auto m = std::make_unique<LoadedModule>();
    m->name = name;
    std::string searched;
    for (const auto& d : dirs) {
        if (d.empty()) continue;
        searched += (searched.empty() ? "" : ", ") + d;
    }
    std::string last_error = name + ".so was not found in " + (searched.empty() ? std::string("no folder") : searched);
    for (const auto& d : dirs) {
        if (d.empty()) continue;
        const std::string path = d + "/" + name + ".so";
        if (!std::filesystem::exists(path)) continue;
        // The first module file found is the one used: a broken file is
        // reported, never passed over for another copy.
        m->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m->handle == nullptr) {
            const char* e = dlerror();
            last_error = e != nullptr ? e : path + " could not be opened";
        }
        m->path = path;
        break;
    }
    if (m->handle == nullptr) {
        error = last_error;
        return nullptr;
    }
    auto mcn = reinterpret_cast<McnMainFn>(dlsym(m->handle, "mcn_main"));
    auto ver = reinterpret_cast<VersionFn>(dlsym(m->handle, "qzvercn1"));
    if (mcn == nullptr || ver == nullptr) {
        error = "the module does not export mcn_main and qzvercn1";
        return nullptr;
    }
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
    std::memcpy(&m->version, buffer, sizeof buffer);
    m->descriptor = m->image->procs[0];
    LoadedModule* raw = m.get();
    modules_.emplace(name, std::move(m));
    return raw;
}

}  // namespace qor::kernel
