// The streams, attributes and security descriptor a converted file takes over on Windows.
#include "replace/file_metadata_win32.h"

#include <algorithm>
#include <string>

#include "encoding/wide_text_win32.h"
#include "replace/replace_texts.h"

namespace qv {
namespace {

// Returns the error code of the last failed call; system_category maps it onto std::errc.
std::error_code LastWin32Error() {
  return {static_cast<int>(::GetLastError()), std::system_category()};
}

// Returns in `same` whether two open handles are one file (same volume, same file index),
// streams of one file included.
std::error_code SameFileHandles(HANDLE a, HANDLE b, bool& same) {
  BY_HANDLE_FILE_INFORMATION x, y;
  if (!::GetFileInformationByHandle(a, &x) || !::GetFileInformationByHandle(b, &y))
    return LastWin32Error();
  same = x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
  return {};
}

// The attributes a converted file keeps. Read-only files are refused before; the archive
// bit, which the file system sets on the new file, stays set: its content is new.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The most bytes of streams copied, all streams together: they are held in memory while
// copied, and the ones files carry (the mark of a download, a summary) are a few hundred.
constexpr LONGLONG kMaxStreams = 16 << 20;

// The owner, group and DACL; the SACL is asked for apart, as it needs a privilege.
constexpr SECURITY_INFORMATION kDescriptorParts =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

// Closes a handle when it goes out of scope.
struct ScopedHandle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE h) : handle(h) {}
  ~ScopedHandle() {
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) ::CloseHandle(handle);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  bool ok() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
};

// Returns the volume flags (FILE_NAMED_STREAMS, FILE_PERSISTENT_ACLS, ...) of `file`'s volume.
std::error_code VolumeFlags(HANDLE file, DWORD& flags) {
  flags = 0;
  if (!::GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
    return LastWin32Error();
  return {};
}

// Enables a privilege of the process token for as long as it lives, where the token holds
// it, and puts its previous state back.
class EnabledPrivilege {
 public:
  explicit EnabledPrivilege(const wchar_t* name) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
      return;
    token_.handle = token;
    TOKEN_PRIVILEGES wanted{};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!::LookupPrivilegeValueW(nullptr, name, &wanted.Privileges[0].Luid)) return;
    DWORD size = sizeof previous_;
    // Succeeds with ERROR_NOT_ALL_ASSIGNED when the token does not hold the privilege.
    if (::AdjustTokenPrivileges(token, FALSE, &wanted, sizeof previous_, &previous_, &size) &&
        ::GetLastError() == ERROR_SUCCESS)
      enabled_ = true;
  }
  ~EnabledPrivilege() {
    if (enabled_) ::AdjustTokenPrivileges(token_.handle, FALSE, &previous_, 0, nullptr, nullptr);
  }
  EnabledPrivilege(const EnabledPrivilege&) = delete;
  EnabledPrivilege& operator=(const EnabledPrivilege&) = delete;

  // Returns whether the privilege is enabled now.
  bool enabled() const { return enabled_; }

 private:
  ScopedHandle token_;
  TOKEN_PRIVILEGES previous_{};
  bool enabled_ = false;
};

// Reads the parts `parts` of `file`'s security descriptor, self-relative, into `descriptor`.
std::error_code ReadDescriptor(HANDLE file, SECURITY_INFORMATION parts, std::string& descriptor) {
  DWORD size = 256;
  for (;;) {
    descriptor.resize(size);
    if (::GetKernelObjectSecurity(file, parts, descriptor.data(), size, &size)) break;
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return LastWin32Error();
  }
  descriptor.resize(::GetSecurityDescriptorLength(descriptor.data()));
  return {};
}

// Returns the entry of `file`'s security descriptor, with its SACL where the privilege to
// read it is held (through a second handle, as the first was opened without that right).
std::error_code SecurityEntry(HANDLE file, ExtendedAttribute& entry) {
  entry = {replace_texts::kSecurityEntry,
           {},
           true,
           true};  // the access list, which the user may always set
  EnabledPrivilege security(SE_SECURITY_NAME);
  if (security.enabled()) {
    ScopedHandle audited(::ReOpenFile(file, READ_CONTROL | ACCESS_SYSTEM_SECURITY,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0));
    if (audited.ok() &&
        !ReadDescriptor(audited.handle, kDescriptorParts | SACL_SECURITY_INFORMATION, entry.value))
      return {};
  }
  return ReadDescriptor(file, kDescriptorParts, entry.value);
}

// Returns the name the system now gives the open file `file`.
std::error_code FinalName(HANDLE file, std::wstring& name) {
  DWORD size = MAX_PATH;
  for (;;) {
    name.resize(size);
    const DWORD got = ::GetFinalPathNameByHandleW(file, name.data(), size, FILE_NAME_NORMALIZED);
    if (got == 0) return LastWin32Error();
    if (got < size) {
      name.resize(got);
      return {};
    }
    size = got;
  }
}

// Opens the stream `stream` (":name:$DATA") of the open file `file` by its name, and checks
// that it is a stream of that very file: no folder swapped meanwhile sends it elsewhere.
std::error_code OpenStream(HANDLE file, const std::wstring& stream, DWORD access, DWORD share,
                           DWORD disposition, ScopedHandle& opened) {
  std::wstring name;
  if (auto ec = FinalName(file, name)) return ec;
  opened.handle = ::CreateFileW((name + stream).c_str(), access, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!opened.ok()) return LastWin32Error();
  bool same = false;
  if (auto ec = SameFileHandles(file, opened.handle, same)) return ec;
  if (!same) return {ERROR_FILE_INVALID, std::system_category()};
  return {};
}

// Reads the whole stream `stream` of `file` into `content`, taking its size off `budget`.
std::error_code ReadStream(HANDLE file, const std::wstring& stream, std::string& content,
                           LONGLONG& budget) {
  ScopedHandle h;
  if (auto ec = OpenStream(file, stream, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           OPEN_EXISTING, h))
    return ec;
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(h.handle, &size)) return LastWin32Error();
  if (size.QuadPart > budget) return std::make_error_code(std::errc::file_too_large);
  budget -= size.QuadPart;
  content.resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < content.size()) {
    DWORD n = 0;
    if (!::ReadFile(h.handle, content.data() + done, static_cast<DWORD>(content.size() - done), &n,
                    nullptr))
      return LastWin32Error();
    if (n == 0) break;  // cut short meanwhile: what is there is copied
    done += n;
  }
  content.resize(done);
  return {};
}

// Lists the named streams of `file` ("::$DATA", the content, left out), with their bytes.
std::error_code StreamEntries(HANDLE file, std::vector<ExtendedAttribute>& entries) {
  std::vector<char> buffer(4096);
  while (!::GetFileInformationByHandleEx(file, FileStreamInfo, buffer.data(),
                                         static_cast<DWORD>(buffer.size()))) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF) return {};  // no stream at all
    if (error != ERROR_MORE_DATA && error != ERROR_INSUFFICIENT_BUFFER) return LastWin32Error();
    buffer.resize(buffer.size() * 2);
  }
  const std::wstring_view kData = L":$DATA";
  LONGLONG budget = kMaxStreams;
  for (std::size_t at = 0;;) {
    const auto* info = reinterpret_cast<const FILE_STREAM_INFO*>(buffer.data() + at);
    const std::wstring stream(info->StreamName, info->StreamNameLength / sizeof(WCHAR));
    if (stream != L"::$DATA") {
      std::wstring_view shown = stream;
      if (shown.ends_with(kData)) shown.remove_suffix(kData.size());
      ExtendedAttribute entry{Utf8FromWide(shown), {}, true};
      if (auto ec = ReadStream(file, stream, entry.value, budget)) return ec;
      entries.push_back(std::move(entry));
    }
    if (info->NextEntryOffset == 0) return {};
    at += info->NextEntryOffset;
  }
}

// Writes `content` into the new stream `name` (":name") of `file` and flushes it.
std::error_code WriteStream(HANDLE file, const std::string& name, const std::string& content) {
  ScopedHandle h;
  if (auto ec = OpenStream(file, WideFromUtf8(name) + L":$DATA", GENERIC_WRITE, 0, CREATE_NEW, h))
    return ec;
  for (std::size_t done = 0; done < content.size();) {
    DWORD n = 0;
    if (!::WriteFile(h.handle, content.data() + done, static_cast<DWORD>(content.size() - done), &n,
                     nullptr))
      return LastWin32Error();
    if (n == 0) return std::make_error_code(std::errc::no_space_on_device);
    done += n;
  }
  if (!::FlushFileBuffers(h.handle)) return LastWin32Error();
  return {};
}

// Adds `entry`'s attributes to those `file` has.
std::error_code SetAttributes(HANDLE file, const std::string& entry) {
  DWORD kept = 0;
  if (entry.size() != sizeof kept) return std::make_error_code(std::errc::invalid_argument);
  std::copy(entry.begin(), entry.end(), reinterpret_cast<char*>(&kept));
  FILE_BASIC_INFO info;
  if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info))
    return LastWin32Error();
  // Times of 0 are left as they are.
  info.CreationTime.QuadPart = info.LastAccessTime.QuadPart = 0;
  info.LastWriteTime.QuadPart = info.ChangeTime.QuadPart = 0;
  // FILE_ATTRIBUTE_NORMAL stands only alone.
  info.FileAttributes = (info.FileAttributes & ~FILE_ATTRIBUTE_NORMAL) | (kept & kKeptAttributes);
  if (!::SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info))
    return LastWin32Error();
  return {};
}

// Writes the parts `parts` of `descriptor` on `file` as they are; where the owner is one
// this user may not give the file (a file server may say so as a denied access), retries
// with the privilege to restore files if the user holds it, and else keeps the user's own.
std::error_code WriteDescriptor(HANDLE file, SECURITY_INFORMATION parts,
                                PSECURITY_DESCRIPTOR descriptor) {
  if (::SetKernelObjectSecurity(file, parts, descriptor)) return {};
  const DWORD error = ::GetLastError();
  if (error != ERROR_INVALID_OWNER && error != ERROR_ACCESS_DENIED &&
      error != ERROR_PRIVILEGE_NOT_HELD)
    return LastWin32Error();
  {
    EnabledPrivilege restore(SE_RESTORE_NAME);
    if (restore.enabled() && ::SetKernelObjectSecurity(file, parts, descriptor)) return {};
  }
  if (::SetKernelObjectSecurity(file, parts & ~OWNER_SECURITY_INFORMATION, descriptor)) return {};
  return LastWin32Error();
}

// Gives `file` the security descriptor `entry`, its DACL protected from the folder's
// entries or open to them as the original's was. A SACL goes through a second handle
// with the right to write it, under the privilege.
std::error_code SetSecurity(HANDLE file, std::string entry) {
  PSECURITY_DESCRIPTOR descriptor = entry.data();
  if (entry.size() < sizeof(SECURITY_DESCRIPTOR_RELATIVE) ||
      !::IsValidSecurityDescriptor(descriptor))
    return std::make_error_code(std::errc::invalid_argument);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!::GetSecurityDescriptorControl(descriptor, &control, &revision)) return LastWin32Error();
  SECURITY_INFORMATION parts = kDescriptorParts;
  parts |= (control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                         : UNPROTECTED_DACL_SECURITY_INFORMATION;
  if (!(control & SE_SACL_PRESENT)) return WriteDescriptor(file, parts, descriptor);
  parts |= SACL_SECURITY_INFORMATION |
           ((control & SE_SACL_PROTECTED) ? PROTECTED_SACL_SECURITY_INFORMATION
                                          : UNPROTECTED_SACL_SECURITY_INFORMATION);
  EnabledPrivilege security(SE_SECURITY_NAME);
  ScopedHandle audited(::ReOpenFile(file, WRITE_DAC | WRITE_OWNER | ACCESS_SYSTEM_SECURITY, 0, 0));
  if (!audited.ok()) return LastWin32Error();
  return WriteDescriptor(audited.handle, parts, descriptor);
}

}  // namespace

std::error_code ListFileMetadata(HANDLE file, std::vector<ExtendedAttribute>& entries) {
  entries.clear();
  DWORD volume = 0;
  if (auto ec = VolumeFlags(file, volume)) return ec;
  if (volume & FILE_NAMED_STREAMS)
    if (auto ec = StreamEntries(file, entries)) return ec;

  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file, &info)) return LastWin32Error();
  if (const DWORD kept = info.dwFileAttributes & kKeptAttributes; kept != 0)
    entries.push_back({replace_texts::kAttributesEntry,
                       std::string(reinterpret_cast<const char*>(&kept), sizeof kept), true});

  if (volume & FILE_PERSISTENT_ACLS) {
    ExtendedAttribute security;
    if (auto ec = SecurityEntry(file, security)) return ec;
    entries.push_back(std::move(security));
  }
  return {};
}

std::error_code SetFileMetadata(HANDLE file, const ExtendedAttribute& entry) {
  if (entry.name.starts_with(':')) return WriteStream(file, entry.name, entry.value);
  if (entry.name == replace_texts::kAttributesEntry) return SetAttributes(file, entry.value);
  if (entry.name == replace_texts::kSecurityEntry) return SetSecurity(file, entry.value);
  return std::make_error_code(std::errc::not_supported);
}

OwnerOnlySecurity::OwnerOnlySecurity(std::error_code& error) {
  error = {};
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    error = LastWin32Error();
    return;
  }
  ScopedHandle closed(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  user_.resize(size);
  if (!::GetTokenInformation(token, TokenUser, user_.data(), size, &size)) {
    error = LastWin32Error();
    return;
  }
  PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
  acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid));
  PACL acl = reinterpret_cast<PACL>(acl_.data());
  if (!::InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
      !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
      !::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
      !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    error = LastWin32Error();
    return;
  }
  attributes_ = {sizeof attributes_, &descriptor_, FALSE};
}

}  // namespace qv
