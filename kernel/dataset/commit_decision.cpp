// The decision of a step: its home, and the record made there.
//
// A step goes forward once its record exists in its home; before, nothing
// of it is in place. The home is the first folder of the step (in the
// order of their identities) that no other user may write, else the first
// sticky folder (where others can neither rename nor remove the writer's
// files), else the first folder: what another user may do in a folder he
// may write then never decides for a folder he may not.
#include <filesystem>

#include "kernel/dataset/commit_rooms.h"

namespace qor::kernel::dataset::commit::step {

namespace {

namespace fs = std::filesystem;

enum class Kind { Private, Sticky, Shared };

Kind kind_of(const std::string& dir) {
    std::error_code ec;
    const fs::perms p = fs::status(platform::path_of(dir), ec).permissions();
    if (ec) return Kind::Shared;
    uint64_t owner = 0;
    const bool mine = platform::file_owner(dir, owner) && owner == platform::current_user();
    if (mine && (p & (fs::perms::group_write | fs::perms::others_write)) == fs::perms::none) return Kind::Private;
    return (p & fs::perms::sticky_bit) != fs::perms::none ? Kind::Sticky : Kind::Shared;
}

}  // namespace

std::size_t choose_home(const std::vector<std::string>& dirs) {
    for (const Kind wanted : {Kind::Private, Kind::Sticky})
        for (std::size_t k = 0; k < dirs.size(); ++k)
            if (kind_of(dirs[k]) == wanted) return k;
    return 0;
}

std::string record_path(const Journal& j) { return in_dir(j.folders[j.home].dir, record_name(j.step)); }

bool decide(const Journal& j, std::string& why) {
    const std::string path = record_path(j);
    if (!write_new(path, record_text(j), why)) return false;
    if (platform::sync_folder(j.folders[j.home].dir)) return true;
    why = "its home folder " + j.folders[j.home].dir + " could not be put on disk: " + platform::last_error_text();
    // Not decided: the record goes. Where it cannot go, it stands, and the
    // step goes forward.
    return !platform::remove_file(path);
}

namespace {

// Whether the file at `path` is the record of step `j`, made by `writer`.
bool record_at(const std::string& path, const Journal& j, uint64_t writer) {
    Journal r;
    std::string unused;
    uint64_t owner = 0;
    if (read(path, true, r, unused) != Copy::Journal || !platform::file_owner(path, owner) || owner != writer) return false;
    if (r.step != j.step || r.folders.size() != j.folders.size() || r.outputs.size() != j.outputs.size()) return false;
    for (std::size_t i = 0; i < j.outputs.size(); ++i)
        if (r.outputs[i].csv.made != j.outputs[i].csv.made || r.outputs[i].schema.made != j.outputs[i].schema.made) return false;
    return true;
}

}  // namespace

bool decided(const Journal& j, uint64_t writer) {
    if (!j.folders[j.home].dir.empty() && record_at(record_path(j), j, writer)) return true;
    return by_hand_decision(j, writer) == ByHand::New;
}

ByHand by_hand_decision(const Journal& j, uint64_t writer, std::vector<std::string>* where) {
    bool keep_new = false, keep_previous = false;
    for (std::size_t k = 0; k < j.folders.size(); ++k) {
        if (k == j.home || j.folders[k].dir.empty()) continue;
        const std::string path = in_dir(j.folders[k].dir, record_name(j.step));
        uint64_t owner = 0;
        bool found = record_at(path, j, writer);
        keep_new = keep_new || found;
        if (!found && is_previous_record(path, j.step) && platform::file_owner(path, owner) && owner == writer)
            found = keep_previous = true;
        if (found && where != nullptr) where->push_back(path);
    }
    if (keep_new && keep_previous) return ByHand::Both;
    return keep_new ? ByHand::New : keep_previous ? ByHand::Previous : ByHand::None;
}

}  // namespace qor::kernel::dataset::commit::step
