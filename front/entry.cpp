/*
 * Holds the shared bodies behind a module's two exports. module_main stores the host object, the
 * module handle and the host's extension loader in globals for the module's later use.
 * module_version hands out the module's version block.
 */
#include "front/entry.h"

#include <cstring>

#include "host/services.h"

namespace qor::front {

const ImageInfoBlock* module_main(void* host, void* module_handle, const ImageInfoBlock* image) {
    auto* h = static_cast<HostObject*>(host);
    host::g_host = h;
    g_module_handle = module_handle;
    g_extension_loader = h != nullptr ? h->extension_loader : nullptr;
    return image;
}

int module_version(void* buffer, const ImageInfoBlock* image) {
    // buffer must hold sizeof(VersionBlock) bytes.
    std::memcpy(buffer, &image->version, sizeof(VersionBlock));
    return 0;
}

// Each field is a marker followed by blanks inside a fixed 66-byte array that the version block
// points to.
char g_hotfix_field[66] = "QOR_VERSION_HOTFIX_NUMBER=                                       ";
char g_description_field[66] = "QOR_IMAGE_DESCRIPTION_ID=                                        ";

}  // namespace qor::front
