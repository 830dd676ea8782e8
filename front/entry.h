// Module entry: the globals every module keeps for its life and the shared
// bodies of the two exports (mcn_main, qzvercn1).
#pragma once

#include "host/blocks.h"
#include "host/civil.h"
#include "host/host.h"
#include "host/services.h"

namespace qor::front {

// Set once by mcn_main, never changed afterwards.
using host::g_extension_loader;
using host::g_module_handle;

// Stores the host object, the module handle and the extension loader and
// returns the module's image-information block.
const ImageInfoBlock* module_main(void* host, void* module_handle, const ImageInfoBlock* image);

// Copies the 208-byte version block into buffer.
int module_version(void* buffer, const ImageInfoBlock* image);

// Writable fields of the version block that a patch tool may fill in
// after their markers.
extern char g_hotfix_field[66];
extern char g_description_field[66];

namespace build {
constexpr int month_of(const char* d) {
    constexpr const char* kNames = "JanFebMarAprMayJunJulAugSepOctNovDec";
    for (int m = 0; m < 12; ++m)
        if (d[0] == kNames[3 * m] && d[1] == kNames[3 * m + 1] && d[2] == kNames[3 * m + 2]) return m + 1;
    return 1;
}
constexpr int digit(char c) { return c == ' ' ? 0 : c - '0'; }
constexpr int64_t seconds(const char* date, const char* time) {
    const int day = digit(date[4]) * 10 + digit(date[5]);
    const int year = digit(date[7]) * 1000 + digit(date[8]) * 100 + digit(date[9]) * 10 + digit(date[10]);
    const int64_t days = civil::days_from_civil(year, month_of(date), day) - civil::days_from_civil(1970, 1, 1);
    const int64_t secs = (digit(time[0]) * 10 + digit(time[1])) * 3600 +
                         (digit(time[3]) * 10 + digit(time[4])) * 60 + digit(time[6]) * 10 + digit(time[7]);
    return days * civil::kSecondsPerDay + secs;
}
}  // namespace build

// The version block of a module (component names the module).
constexpr VersionBlock make_version_block(const char* component) {
    VersionBlock v{};
    v.release_maintenance = "0.1 M0";
    v.source_tree = "qor";
    v.empty16 = "";
    v.build_time = build::seconds(__DATE__, __TIME__);
    v.component = component;
    v.stamp40 = "qor-build";
    v.family = "QOR";
    v.stamp56 = "qor-build";
    v.empty64 = "";
    v.version_word = "version";
    v.separator = "::";
    v.empty88 = "";
    v.hotfix = g_hotfix_field;
    v.stamp104 = "qor-build";
    v.description = g_description_field;
    v.machine_tag = "linux-x86_64";
    v.build_date_time = __DATE__ " " __TIME__;
    return v;
}

// The image-information block of a module around its descriptor.
constexpr ImageInfoBlock make_image_block(const ImageInfoBlock& self, const ProcDescriptor* desc,
                                          const char* component) {
    ImageInfoBlock b{};
    for (int i = 0; kImageMarker[i]; ++i) b.marker[i] = kImageMarker[i];
    b.magic = kImageMagic;
    b.eight = 8;
    const char rel[] = "0.1";
    for (int i = 0; rel[i]; ++i) b.release[i] = rel[i];
    const char mnt[] = "M0";
    for (int i = 0; mnt[i]; ++i) b.maintenance[i] = mnt[i];
    const char date[] = __DATE__;
    for (int i = 0; date[i]; ++i) b.build_date[i] = date[i];
    b.procs = self.proc_list;
    b.notice = "qor procedure module; all rights reserved by its authors.";
    b.level[0] = '0';
    b.level[1] = '0';
    b.level[2] = '1';
    b.proc_list[0] = desc;
    b.proc_list[1] = nullptr;
    b.version = make_version_block(component);
    return b;
}

}  // namespace qor::front

// Defines the two exports of a module from its image-information block.
#define QOR_MODULE_EXPORTS(image)                                                    \
    extern "C" __attribute__((visibility("default"))) const ::qor::ImageInfoBlock*   \
    mcn_main(void* host, void* module_handle) {                                      \
        return ::qor::front::module_main(host, module_handle, &(image));             \
    }                                                                                \
    extern "C" __attribute__((visibility("default"))) int qzvercn1(void* buffer) {   \
        return ::qor::front::module_version(buffer, &(image));                       \
    }
