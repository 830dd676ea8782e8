// The KALMARKS procedure module: its descriptor, blocks and exports.
#include "front/entry.h"
#include "front/variant.h"

namespace {

constexpr qor::front::ProcVariant kVariant{qor::front::Procedure::Kalmarks, 1023, 1023,
                                           &qor::grammar::kKalmarksTables};

// Runs the shared procedure front end with this module's variant and its KALMARKS grammar tables.
void handler() { qor::front::procmain(kVariant); }

constexpr qor::ProcDescriptor kDescriptor{
    0, 0xFFFF, 1024, 1024, {'q', 'o', 'r', 'k', 'a', 'l', 'm', 'a'},
    0, &handler, 3, 0x51, 0x101, 15};

extern const qor::ImageInfoBlock kImage;
// The extern declaration above lets the initializer name kImage itself, so the block can refer to
// its own address.
constexpr qor::ImageInfoBlock kImage = qor::front::make_image_block(kImage, &kDescriptor, "qorkalma");

}  // namespace

QOR_MODULE_EXPORTS(kImage)
