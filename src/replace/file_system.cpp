#include "replace/file_system.h"

namespace qv {

std::filesystem::path FolderPart(const std::filesystem::path& name) {
  return name.has_filename() ? name.parent_path() : name;
}

std::filesystem::path LeafPart(const std::filesystem::path& name) {
  return name.has_filename() ? name.filename() : std::filesystem::path(".");
}

std::error_code LinkStatusOf(FileSystem& fs, const std::filesystem::path& name,
                             FileStatus& status) {
  std::unique_ptr<Folder> folder;
  if (auto ec = fs.OpenFolder(FolderPart(name), folder)) {
    if (ec != std::errc::no_such_file_or_directory) return ec;
    status = FileStatus{};
    return {};
  }
  return folder->LinkStatus(LeafPart(name), status);
}

}  // namespace qv
